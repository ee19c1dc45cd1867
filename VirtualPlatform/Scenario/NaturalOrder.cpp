// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/NaturalOrder.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vp::scenario {

namespace {

bool IsDigit(char C)
{
  return C >= '0' && C <= '9';
}

// The digit run at Text[At...], without its leading zeros; At moves past it.
std::string_view DigitRun(const std::string &Text, size_t &At)
{
  const size_t Begin = At;
  while (At < Text.size() && IsDigit(Text[At])) {
    ++At;
  }
  size_t First = Begin;
  while (First + 1 < At && Text[First] == '0') {
    ++First;
  }
  return std::string_view(Text).substr(First, At - First);
}

} // namespace

bool NaturalLess(const std::string &A, const std::string &B)
{
  size_t i = 0;
  size_t j = 0;
  while (i < A.size() && j < B.size()) {
    if (IsDigit(A[i]) && IsDigit(B[j])) {
      const std::string_view Left = DigitRun(A, i);
      const std::string_view Right = DigitRun(B, j);
      if (Left.size() != Right.size()) {
        return Left.size() < Right.size(); // more digits, a larger number
      }
      if (Left != Right) {
        return Left < Right;
      }
      continue;
    }
    const int Left = std::tolower(static_cast<unsigned char>(A[i]));
    const int Right = std::tolower(static_cast<unsigned char>(B[j]));
    if (Left != Right) {
      return Left < Right;
    }
    ++i;
    ++j;
  }
  if ((A.size() - i) != (B.size() - j)) {
    return A.size() - i < B.size() - j;
  }
  return A < B; // equal but for case or leading zeros: still a strict order
}

void SortNaturally(std::vector<std::string> &Names)
{
  std::sort(Names.begin(), Names.end(), NaturalLess);
}

} // namespace vp::scenario
