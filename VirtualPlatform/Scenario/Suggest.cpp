// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/Suggest.h"

#include <algorithm>
#include <cctype>

namespace vp::scenario {

namespace {

constexpr size_t MostSuggestions = 3;

char Fold(char C)
{
  return static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
}

size_t Allowed(size_t Letters)
{
  return Letters <= 4 ? 1 : (Letters <= 8 ? 2 : 3);
}

} // namespace

// Optimal string alignment: the Levenshtein distance with the swap of two
// neighbouring letters as one edit ("statsu" is one from "status").
size_t EditDistance(const std::string &A, const std::string &B)
{
  std::vector<std::vector<size_t>> D(A.size() + 1, std::vector<size_t>(B.size() + 1));
  for (size_t i = 0; i <= A.size(); ++i) {
    D[i][0] = i;
  }
  for (size_t j = 0; j <= B.size(); ++j) {
    D[0][j] = j;
  }
  for (size_t i = 1; i <= A.size(); ++i) {
    for (size_t j = 1; j <= B.size(); ++j) {
      const size_t Cost = Fold(A[i - 1]) == Fold(B[j - 1]) ? 0 : 1;
      D[i][j] = std::min({D[i - 1][j] + 1, D[i][j - 1] + 1, D[i - 1][j - 1] + Cost});
      if (i > 1 && j > 1 && Fold(A[i - 1]) == Fold(B[j - 2]) && Fold(A[i - 2]) == Fold(B[j - 1])) {
        D[i][j] = std::min(D[i][j], D[i - 2][j - 2] + 1);
      }
    }
  }
  return D[A.size()][B.size()];
}

std::vector<std::string> Closest(const std::string &Word, const std::vector<std::string> &Names)
{
  size_t Best = Allowed(Word.size());
  std::vector<std::string> Nearest;
  for (const std::string &Name : Names) {
    const size_t Distance = EditDistance(Word, Name);
    if (Distance == 0) {
      return {};
    }
    // A word may not become another by replacing most of its letters.
    if (Distance >= std::min(Word.size(), Name.size()) || Distance > Best) {
      continue;
    }
    if (Distance < Best) {
      Best = Distance;
      Nearest.clear();
    }
    if (Nearest.size() < MostSuggestions && std::find(Nearest.begin(), Nearest.end(), Name) == Nearest.end()) {
      Nearest.push_back(Name);
    }
  }
  return Nearest;
}

std::string DidYouMean(const std::string &Word, const std::vector<std::string> &Names)
{
  const std::vector<std::string> Nearest = Closest(Word, Names);
  if (Nearest.empty()) {
    return "";
  }
  std::string Text = "did you mean ";
  for (size_t Index = 0; Index < Nearest.size(); ++Index) {
    Text += (Index == 0 ? "" : (Index + 1 == Nearest.size() ? " or " : ", ")) + ("'" + Nearest[Index] + "'");
  }
  return Text + "? ";
}

} // namespace vp::scenario
