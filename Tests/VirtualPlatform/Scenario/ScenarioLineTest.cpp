// SPDX-License-Identifier: BSD-2-Clause-Patent
// The scenario language's words and values: splitting a line, numbers,
// durations, byte lists, and the comparison rules of expectations.
#include <gtest/gtest.h>

#include <sstream>

#include "Scenario/ScenarioError.h"
#include "Scenario/ScenarioLine.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/ScenarioValue.h"

namespace {

using namespace vp::scenario;

// Checks the way from scenario text to a verdict. SplitLine cuts a line into command words and the
// tokens expected after the arrow, the Parse functions turn single tokens into numbers, and
// Value::Holds compares a command's result with the expected tokens. Text that cannot be read is
// to throw UsageError on this way, not to end as a failed comparison. The helpers strip tokens to
// plain strings and make expectation tokens for the tests.
std::vector<std::string> Texts(const std::vector<Token> &Words)
{
  std::vector<std::string> Result;
  for (const Token &Word : Words) {
    Result.push_back(Word.Text);
  }
  return Result;
}

// Runs the text through the real splitter behind a dummy command, so quotes and escapes count as
// in a script. The text must hold at least one token, as an arrow with nothing after it throws.
std::vector<Token> Expect(const std::string &Text)
{
  return SplitLine("x -> " + Text, 1).Expected;
}

TEST(ScenarioLineTest, WordsStringsCommentsAndTheArrow)
{
  const ScriptLine Line = SplitLine("  setup BootMode \"Bios \\\"x\\\\\"  -> \"a b\" 0x05 # a comment \"", 7);
  EXPECT_EQ(Line.Number, 7u);
  EXPECT_EQ(Texts(Line.Words), (std::vector<std::string>{"setup", "BootMode", "Bios \"x\\"}));
  EXPECT_TRUE(Line.Words[2].Quoted);
  ASSERT_TRUE(Line.Expects);
  EXPECT_EQ(Texts(Line.Expected), (std::vector<std::string>{"a b", "0x05"}));

  EXPECT_TRUE(SplitLine("   # only a comment", 1).Words.empty());
  EXPECT_TRUE(SplitLine("", 1).Words.empty());
  // An empty string is still a word, so an empty argument differs from a missing one.
  EXPECT_EQ(Texts(SplitLine("type K \"\"", 1).Words), (std::vector<std::string>{"type", "K", ""}));
  EXPECT_EQ(Texts(SplitLine("in 0x60#no blank needed", 1).Words), (std::vector<std::string>{"in", "0x60"}));
  // In quotes the arrow is a plain word and starts no expectation.
  EXPECT_EQ(Texts(SplitLine("echo \"->\"", 1).Words), (std::vector<std::string>{"echo", "->"}));
}

TEST(ScenarioLineTest, RefusesWhatIsNoScenarioText)
{
  const char *Bad[] = {
    "type K \"unterminated",
    "type K \"bad escape \\q\"",
    "type K \"glued\"word",
    "ab\"cd\"",
    "in 0x60 ->",
    "-> 0x55",
    "in 0x60 -> 1 -> 2",
    "in 0x60 \x01",
    "in \x7f",
    "caf\xc3\xa9",
  };
  for (const char *Text : Bad) {
    EXPECT_THROW(SplitLine(Text, 1), UsageError) << Text;
  }
  EXPECT_THROW(SplitLine(std::string(MaxLineLength + 1, 'a'), 1), UsageError);
  // Bytes above 0x7F are refused in a bare word, as the table shows, but allowed inside a string
  // and a comment.
  EXPECT_NO_THROW(SplitLine("echo \"caf\xc3\xa9\" # na\xc3\xafve", 1));
}

TEST(ScenarioLineTest, ReadScriptStopsAtTheFirstBadLineAndNamesIt)
{
  unsigned Failed = 0;
  std::istringstream Good("load\r\n\n# c\nin 0x64");
  const std::vector<ScriptLine> Lines = ReadScript(Good, Failed);
  // Blank and comment lines keep their place in the result, so four lines come back and the last
  // one is number 4. The CR before the first newline is no part of the word, and the last line
  // needs no newline.
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Texts(Lines[0].Words), (std::vector<std::string>{"load"}));
  EXPECT_EQ(Lines[3].Number, 4u);

  // The literal is split after \x7f because the E of ELF is a hex digit and would be read as part
  // of the escape.
  std::istringstream Binary(std::string("load\nin 0x60\n\x7f"
                                        "ELF\x02\x01\x01\x00\x00",
                                        20));
  EXPECT_THROW(ReadScript(Binary, Failed), UsageError);
  // On a throw, Failed holds the number of the bad line, counted from 1.
  EXPECT_EQ(Failed, 3u);

  std::istringstream Long("load\n" + std::string(100000, 'x'));
  EXPECT_THROW(ReadScript(Long, Failed), UsageError);
  EXPECT_EQ(Failed, 2u);
}

TEST(ScenarioLineTest, NumbersDurationsAndListBytes)
{
  EXPECT_EQ(ParseNumber({"0x1F"}, 0xFF, "v"), 0x1Fu);
  EXPECT_EQ(ParseNumber({"31"}, 0xFF, "v"), 31u);
  EXPECT_EQ(ParseNumber({"0xffffffffffffffff"}, UINT64_MAX, "v"), UINT64_MAX);
  // The last two are both 2^64, one more than UINT64_MAX, and must be refused, not wrapped to 0.
  for (const char *Bad : {"0x", "0x1g", "1a", "", "-1", "18446744073709551616", "0x10000000000000000"}) {
    EXPECT_THROW(ParseNumber({Bad}, UINT64_MAX, "v"), UsageError) << Bad;
  }
  EXPECT_THROW(ParseNumber({"0x100"}, 0xFF, "v"), UsageError);
  // The digits alone would be in range: it is the quoted flag that makes this token no number.
  EXPECT_THROW(ParseNumber({"12", true}, 0xFF, "v"), UsageError);

  EXPECT_EQ(ParseSigned({"-128"}, -128, 127, "dx"), -128);
  EXPECT_EQ(ParseSigned({"0x7f"}, -128, 127, "dx"), 127);
  EXPECT_THROW(ParseSigned({"-129"}, -128, 127, "dx"), UsageError);
  EXPECT_THROW(ParseSigned({"128"}, -128, 127, "dx"), UsageError);

  EXPECT_EQ(ParseDuration({"500us"}), 500u);
  EXPECT_EQ(ParseDuration({"20ms"}), 20000u);
  EXPECT_EQ(ParseDuration({"2s"}), 2000000u);
  // A duration is a whole decimal number with its unit directly behind it. The value 601s has the
  // right form but is too long, and the last one does not fit in 64 bits.
  for (const char *Bad : {"20", "ms", "1.5s", "20 ms", "0x10ms", "5m", "601s", "99999999999999999999s"}) {
    EXPECT_THROW(ParseDuration({Bad}), UsageError) << Bad;
  }

  // Two digits are read as hexadecimal and three as decimal: "10" is 0x10 but "250" is 250. So
  // "fff" is no number, and "256" does not fit a byte.
  EXPECT_EQ(ParseListByte({"fa"}), 0xFA);
  EXPECT_EQ(ParseListByte({"10"}), 0x10);
  EXPECT_EQ(ParseListByte({"0x10"}), 0x10);
  EXPECT_EQ(ParseListByte({"250"}), 250);
  EXPECT_EQ(ParseListByte({"5"}), 5);
  EXPECT_THROW(ParseListByte({"fff"}), UsageError);
  EXPECT_THROW(ParseListByte({"256"}), UsageError);

  // A UEFI error is the top bit plus a code, here 3 and 14. Names are found whatever their case,
  // and a number without a name is printed in hexadecimal.
  EXPECT_EQ(StatusName(0x8000000000000003ULL), "EFI_UNSUPPORTED");
  EXPECT_EQ(StatusValue("efi_not_found"), 0x800000000000000EULL);
  EXPECT_EQ(StatusName(0x1234), "0x1234");
}

// One row of the table: a command's result, the text a script would have after the arrow, and
// whether the two should match.
struct Comparison {
  Value Actual;
  const char *Expected;
  bool Holds;
};

// A byte list must match in full, so fa alone does not match FA AA, while 170 does stand for 0xAA.
// Fields are checked only where the expectation names them: eax and ebx may match with ecx left
// out. Words and status names ignore case, quoted text does not.
TEST(ScenarioLineTest, ComparisonRules)
{
  // clang-format off
  const Comparison Cases[] = {
    {Value::Hex(0x55), "0x55", true},
    {Value::Hex(0x05), "5", true},
    {Value::Hex(0x55), "55", false},                      // a lone value is decimal
    {Value::Word("irq1"), "IRQ1", true},
    {Value::Word("on"), "off", false},
    {Value::Words({}), "-", true},
    {Value::Words({"a"}), "-", false},
    {Value::Words({"0x80:0x06:0x0100:0"}), "128:6:256:0x0", true},
    {Value::Words({"0x80:0x06"}), "128:6:0", false},
    {Value::Bytes({0xFA, 0xAA}), "fa aa", true},
    {Value::Bytes({0xFA, 0xAA}), "0xfa 170", true},
    {Value::Bytes({0xFA, 0xAA}), "fa", false},
    {Value::Bytes({}), "-", true},
    {Value::Bytes({0x00}), "-", false},
    {Value::Fields({{"eax", "0x10000"}, {"ebx", "0"}, {"ecx", "7"}}), "eax=65536 ebx=0", true},
    {Value::Fields({{"eax", "0x10000"}, {"ebx", "0"}}), "EBX=0x0", true},
    {Value::Fields({{"eax", "0x10000"}, {"ebx", "0"}}), "ebx=1", false},
    {Value::Fields({{"rate", "0x7d"}}), "rate=125", true},
    {Value::Fields({{"a", "1"}, {"b", "2"}}), "a=1 b=2", true},
    {Value::Text("Hello, World!"), "\"Hello, World!\"", true},
    {Value::Text("Hello"), "\"hello\"", false},
    {Value::Text(""), "\"\"", true},
    {Value::Status(0), "EFI_SUCCESS", true},
    {Value::Status(0), "efi_success", true},
    {Value::Status(0x8000000000000003ULL), "EFI_SUCCESS", false},
    {Value::Status(0x8000000000000003ULL), "0x8000000000000003", true},
  };
  // clang-format on
  for (const Comparison &Case : Cases) {
    EXPECT_EQ(Case.Actual.Holds(Expect(Case.Expected)), Case.Holds) << Case.Actual.Print() << " vs " << Case.Expected;
  }
}

// A misspelt status or field name must throw, as a plain false would look like a fault of the
// module instead of the script.
TEST(ScenarioLineTest, AnExpectationThatCannotBeReadIsAUsageError)
{
  EXPECT_THROW(Value::Status(0).Holds(Expect("EFI_SUCCES")), UsageError);
  EXPECT_THROW(Value::Bytes({1}).Holds(Expect("zz")), UsageError);
  EXPECT_THROW(Value::Fields({{"in-use", "0"}}).Holds(Expect("inuse=0")), UsageError);
  EXPECT_THROW(Value::Text("a").Holds(Expect("\"a\" \"b\"")), UsageError);
  EXPECT_THROW(Value::None().Holds(Expect("1")), UsageError);
}

// Print and Holds must agree, so that a printed result can be pasted behind an arrow. An empty
// list therefore has to print as some word, because the splitter refuses a bare arrow, and a text
// has to print with its quotes and backslashes escaped.
TEST(ScenarioLineTest, PrintedValuesReadBackAsThemselves)
{
  // clang-format off
  const Value Values[] = {
    Value::Hex(0xAB), Value::Bytes({0x01, 0xFF}), Value::Bytes({}), Value::Words({}),
    Value::Fields({{"delay", "12"}, {"interval", "4"}}), Value::Text("a \"quoted\" \\ text"),
    Value::Status(0x800000000000000EULL),
  };
  // clang-format on
  for (const Value &Each : Values) {
    EXPECT_TRUE(Each.Holds(Expect(Each.Print()))) << Each.Print();
  }
}

} // namespace
