// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TextTable.h"

#include <algorithm>
#include <utility>

namespace bench {

namespace {

// Text wider than Width comes back whole. The comparison in the fill guards the unsigned
// subtraction, which would otherwise wrap to a huge count.
std::string Pad(const std::string &Text, size_t Width, bool Right)
{
  const std::string Fill(Width > Text.size() ? Width - Text.size() : 0, ' ');
  return Right ? Fill + Text : Text + Fill;
}

std::string TrimmedLine(std::string Line)
{
  // On a line of blanks only, find_last_not_of gives npos, and adding 1 wraps to 0: the whole line
  // is erased and just the newline is left.
  Line.erase(Line.find_last_not_of(' ') + 1);
  return Line + "\n";
}

} // namespace

TextTable::TextTable(std::vector<TextColumn> Columns) : Columns(std::move(Columns)) {}

void TextTable::Group(size_t First, size_t Count, std::string Title)
{
  // Groups must be added from left to right without overlap, since Render walks the columns once
  // for all titles.
  Groups.push_back({First, Count, std::move(Title)});
}

void TextTable::Row(std::vector<std::string> Cells)
{
  // Cells beyond the last column are dropped, which keeps the indices into Columns and Widths in
  // range.
  Cells.resize(Columns.size());
  Rows.push_back(std::move(Cells));
}

std::string TextTable::Separator(size_t Column) const
{
  return Columns[Column].RuleBefore ? " | " : "  ";
}

std::vector<size_t> TextTable::Widths() const
{
  std::vector<size_t> Widths(Columns.size(), 0);
  for (const std::vector<std::string> &Cells : Rows) {
    for (size_t Column = 0; Column < Cells.size(); ++Column) {
      Widths[Column] = std::max(Widths[Column], Cells[Column].size());
    }
  }
  // Titles are fitted after the cells: over columns 3 and 4 wide with a two-blank separator (9 in
  // all), a title of 12 widens the last column to 7.
  for (const Span &Group : Groups) {
    size_t Width = 0;
    for (size_t Column = Group.First; Column < Group.First + Group.Count; ++Column) {
      Width += Widths[Column] + (Column > Group.First ? Separator(Column).size() : 0);
    }
    if (Group.Title.size() > Width) {
      Widths[Group.First + Group.Count - 1] += Group.Title.size() - Width;
    }
  }
  return Widths;
}

std::string TextTable::Render() const
{
  const std::vector<size_t> Widths = this->Widths();
  std::string Text;
  if (!Groups.empty()) {
    // Blanks where the rows have their separators: a title may run over them.
    auto Gap = [this](size_t Column) { return std::string(Column > 0 ? Separator(Column).size() : 0, ' '); };
    std::string Line;
    // Runs on from group to group, so the first loop below fills just the ungrouped columns in
    // between.
    size_t Column = 0;
    for (const Span &Group : Groups) {
      for (; Column < Group.First; ++Column) {
        Line += Gap(Column) + std::string(Widths[Column], ' ');
      }
      size_t Width = 0;
      for (; Column < Group.First + Group.Count; ++Column) {
        Width += Widths[Column] + (Column > Group.First ? Separator(Column).size() : 0);
      }
      // The gap before the group's first column stands outside Width, as in Widths.
      Line += Gap(Group.First) + Pad(Group.Title, Width, false);
    }
    Text += TrimmedLine(Line);
  }
  for (const std::vector<std::string> &Cells : Rows) {
    std::string Line;
    for (size_t Column = 0; Column < Cells.size(); ++Column) {
      Line += (Column > 0 ? Separator(Column) : "") + Pad(Cells[Column], Widths[Column], Columns[Column].AlignRight);
    }
    Text += TrimmedLine(Line);
  }
  return Text;
}

} // namespace bench
