// SPDX-License-Identifier: BSD-2-Clause-Patent
// A plain-text table whose column widths come from its cells, so that a
// long row name or a large figure moves every row's columns alike. Titles
// over groups of columns sit on a row of their own above the headings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct TextColumn {
  bool AlignRight = false;
  bool RuleBefore = false; // " | " between this column and the one before
};

class TextTable {
public:
  explicit TextTable(std::vector<TextColumn> Columns);

  // A title over Count columns from First; a title longer than its columns
  // widens the last of them.
  void Group(size_t First, size_t Count, std::string Title);
  // A row of cells, one a column (missing cells are empty); headings too.
  void Row(std::vector<std::string> Cells);

  // Every line ends with a newline, none with blanks.
  std::string Render() const;

private:
  struct Span {
    size_t First;
    size_t Count;
    std::string Title;
  };
  std::vector<size_t> Widths() const;
  std::string Separator(size_t Column) const;

  std::vector<TextColumn> Columns;
  std::vector<Span> Groups;
  std::vector<std::vector<std::string>> Rows;
};

} // namespace bench
