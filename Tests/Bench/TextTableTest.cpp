// SPDX-License-Identifier: BSD-2-Clause-Patent
// The bench's table keeps its columns whatever the rows hold: widths come
// from the widest cell, a group's title widens its columns, and no line
// ends in blanks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TextTable.h"

namespace {

std::vector<std::string> Lines(const std::string &Text)
{
  std::vector<std::string> Result;
  std::istringstream Stream(Text);
  for (std::string Line; std::getline(Stream, Line);) {
    Result.push_back(Line);
  }
  return Result;
}

// Name, two right-aligned figures, a rule, a verdict: the bench's shape.
bench::TextTable Sample()
{
  bench::TextTable Table({{}, {true, false}, {true, false}, {true, true}, {}});
  Table.Group(1, 2, "figures");
  Table.Row({"path", "measured", "budget", "port", ""});
  return Table;
}

TEST(TextTableTest, ALongNameMovesEveryRowsColumns)
{
  bench::TextTable Table = Sample();
  Table.Row({"short", "1", "150", "0/0", "OK"});
  Table.Row({"a path whose name is far longer than the others", "12345", "150", "10/11", "OVER"});
  Table.Row({"mid", "7~", "9", "1/1", "OK"});
  const std::vector<std::string> Text = Lines(Table.Render());
  ASSERT_EQ(Text.size(), 5u);
  // Right-aligned figures end in the same place on every row, and the rule
  // stands in the same place on every row but the group titles'.
  const size_t Rule = Text[1].find(" | ");
  ASSERT_NE(Rule, std::string::npos);
  for (size_t Row = 1; Row < Text.size(); ++Row) {
    EXPECT_EQ(Text[Row].find(" | "), Rule) << Text[Row];
    EXPECT_NE(Text[Row][Rule - 1], ' ') << Text[Row];
  }
  const size_t MeasuredEnd = Text[1].find("measured") + 8;
  EXPECT_EQ(Text[2].find(" 1 ") + 2, MeasuredEnd) << Text[2];
  EXPECT_EQ(Text[3].find("12345") + 5, MeasuredEnd) << Text[3];
  EXPECT_EQ(Text[4].find("7~") + 2, MeasuredEnd) << Text[4];
  EXPECT_EQ(Text[0].find("figures"), Text[1].find("measured"));
}

TEST(TextTableTest, AWideCellWidensItsColumn)
{
  bench::TextTable Table = Sample();
  Table.Row({"p", "1", "2", "1234567/7654321", "OK"});
  const std::vector<std::string> Text = Lines(Table.Render());
  ASSERT_EQ(Text.size(), 3u);
  // "port" right-aligned over the wide access figure.
  EXPECT_EQ(Text[1].find("port") + 4, Text[2].find("7654321") + 7);
}

TEST(TextTableTest, AGroupTitleWiderThanItsColumnsWidensThem)
{
  bench::TextTable Table({{}, {true, false}, {}});
  Table.Group(1, 1, "a long title");
  Table.Row({"name", "n", "end"});
  Table.Row({"x", "1", "OK"});
  const std::vector<std::string> Text = Lines(Table.Render());
  ASSERT_EQ(Text.size(), 3u);
  EXPECT_EQ(Text[0], "      a long title");
  EXPECT_EQ(Text[1], "name             n  end");
  EXPECT_EQ(Text[2], "x                1  OK");
}

TEST(TextTableTest, NoLineEndsInBlanks)
{
  bench::TextTable Table = Sample();
  Table.Row({"row", "1", "2", "3", ""});
  for (const std::string &Line : Lines(Table.Render())) {
    ASSERT_FALSE(Line.empty());
    EXPECT_NE(Line.back(), ' ') << '"' << Line << '"';
  }
}

} // namespace
