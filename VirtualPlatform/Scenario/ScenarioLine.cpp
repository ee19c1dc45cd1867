// SPDX-License-Identifier: BSD-2-Clause-Patent
// Caution: outside input. ReadScript and SplitLine take whatever a scenario
// file or standard input holds (binary data, endless lines, broken quoting)
// and must refuse it with a UsageError, never read past it or keep it all.
#include "Scenario/ScenarioLine.h"

#include <cctype>
#include <cstdio>

#include "Scenario/ScenarioError.h"

namespace vp::scenario {

namespace {

// Turns scenario text into words and words back into text. ReadScript collects one line at a time
// under a length cap and passes it to SplitLine, which refuses control bytes, has Splitter cut the
// words and divides them at "->" into command and expectation. Bad input ends in a UsageError, and
// ReadScript leaves the number of the offending line in FailedLine. Spell goes the other way and
// writes a word as a scenario would.
bool IsBlank(char C)
{
  return C == ' ' || C == '\t';
}

// Bytes that no scenario text holds: control characters other than tab, and
// DEL. Bytes of 0x80 and above are allowed in strings and comments only.
bool IsControl(unsigned char C)
{
  return (C < 0x20 && C != '\t') || C == 0x7F;
}

std::string Hex(unsigned char C)
{
  // The longest result, such as "0x1f", needs five bytes with its NUL.
  char Text[8];
  std::snprintf(Text, sizeof Text, "0x%02x", C);
  return Text;
}

class Splitter {
public:
  explicit Splitter(const std::string &Text) : Text(Text) {}

  std::vector<Token> Words()
  {
    std::vector<Token> Result;
    while (true) {
      while (Position < Text.size() && IsBlank(Text[Position])) {
        ++Position;
      }
      // A '#' at the start of a word makes the rest of the line a comment.
      if (Position >= Text.size() || Text[Position] == '#') {
        return Result;
      }
      // Both calls move Position forward or throw, so the loop comes to an end.
      Result.push_back(Text[Position] == '"' ? Quoted() : Bare());
    }
  }

private:
  Token Quoted()
  {
    // The mark keeps an empty string as a word of its own and stops "->" in quotes from acting as
    // the arrow.
    Token Word{"", true};
    ++Position;
    while (true) {
      if (Position >= Text.size()) {
        throw UsageError("unterminated string");
      }
      const char C = Text[Position++];
      if (C == '"') {
        break;
      }
      if (C == '\\') {
        Word.Text.push_back(Escaped());
        continue;
      }
      Word.Text.push_back(C);
    }
    // Refuses "a"b, which could be taken for one word or two, but lets a comment follow directly.
    if (Position < Text.size() && !IsBlank(Text[Position]) && Text[Position] != '#') {
      throw UsageError("a string must be followed by a blank");
    }
    return Word;
  }

  char Escaped()
  {
    // Reached when a backslash is the last character of the line.
    if (Position >= Text.size()) {
      throw UsageError("unterminated string");
    }
    const char C = Text[Position++];
    switch (C) {
      case '"': return '"';
      case '\\': return '\\';
      case 'n': return '\n';
      case 't': return '\t';
      case 'b': return '\b';
      default: throw UsageError(std::string("unknown escape \\") + C + " in a string");
    }
  }

  Token Bare()
  {
    Token Word;
    while (Position < Text.size() && !IsBlank(Text[Position])) {
      // Unsigned, so that bytes from 0x80 up compare as such in the test below.
      const unsigned char C = static_cast<unsigned char>(Text[Position]);
      if (C == '"') {
        throw UsageError("a quote inside a word");
      }
      if (C == '#') {
        // Position stays on the '#', so "0x60#note" gives the word 0x60 and Words then stops at
        // the comment.
        break;
      }
      if (C >= 0x80) {
        throw UsageError("non-ASCII character outside a string");
      }
      Word.Text.push_back(static_cast<char>(C));
      ++Position;
    }
    return Word;
  }

  // Only a reference: the text must outlive the Splitter.
  const std::string &Text;
  size_t Position = 0;
};

void CheckText(const std::string &Text)
{
  for (unsigned char C : Text) {
    // IsControl would catch this byte too; testing it first gives it a clearer message.
    if (C == 0) {
      throw UsageError("binary data (a NUL byte): not a scenario");
    }
    if (IsControl(C)) {
      throw UsageError("binary data (byte " + Hex(C) + "): not a scenario");
    }
  }
}

} // namespace

ScriptLine SplitLine(const std::string &Text, unsigned Number)
{
  if (Text.size() > MaxLineLength) {
    throw UsageError("line longer than " + std::to_string(MaxLineLength) + " characters");
  }
  // Runs before the split, so it covers comments and strings as well as bare words.
  CheckText(Text);
  ScriptLine Line;
  Line.Number = Number;
  std::vector<Token> Words = Splitter(Text).Words();
  for (size_t i = 0; i < Words.size(); ++i) {
    // "in 0x60 -> 0x1c" puts in and 0x60 into Words and 0x1c into Expected. A blank or comment
    // line leaves both empty, and ReadScript still keeps it.
    const bool Arrow = !Words[i].Quoted && Words[i].Text == "->";
    if (!Arrow) {
      (Line.Expects ? Line.Expected : Line.Words).push_back(Words[i]);
      continue;
    }
    if (Line.Expects) {
      throw UsageError("more than one '->'");
    }
    if (Line.Words.empty()) {
      throw UsageError("'->' without a command");
    }
    Line.Expects = true;
  }
  if (Line.Expects && Line.Expected.empty()) {
    throw UsageError("'->' without an expected value");
  }
  return Line;
}

// Lines are read with a cap on their length, so a file without newlines
// (or a device that never ends a line) is refused without being swallowed.
std::vector<ScriptLine> ReadScript(std::istream &In, unsigned &FailedLine)
{
  std::vector<ScriptLine> Lines;
  std::string Text;
  unsigned Number = 0;
  bool More = true;
  while (More) {
    Text.clear();
    ++Number;
    // Set before reading, so that a throw from here or from SplitLine leaves the right number
    // behind; only a complete read resets it to 0.
    FailedLine = Number;
    // An int, because a char could not tell EOF from the byte 0xFF.
    int C = 0;
    while ((C = In.get()) != EOF && C != '\n') {
      // Tested before the append, so Text does not grow past the cap. A trailing carriage return
      // counts towards it.
      if (Text.size() >= MaxLineLength) {
        throw UsageError("line longer than " + std::to_string(MaxLineLength) + " characters");
      }
      Text.push_back(static_cast<char>(C));
    }
    More = C != EOF;
    // A final newline does not add an empty last line, while a last line without a newline is
    // still processed.
    if (!More && Text.empty()) {
      break;
    }
    if (!Text.empty() && Text.back() == '\r') {
      Text.pop_back();
    }
    Lines.push_back(SplitLine(Text, Number));
  }
  FailedLine = 0;
  return Lines;
}

std::string Spell(const Token &Word)
{
  // An empty word would be invisible in a message, so it is shown as "".
  bool NeedsQuotes = Word.Quoted || Word.Text.empty();
  for (char C : Word.Text) {
    NeedsQuotes = NeedsQuotes || IsBlank(C) || C == '"' || C == '#' || C == '\\' || C == '\n' || C == '\b';
  }
  if (!NeedsQuotes) {
    return Word.Text;
  }
  std::string Text = "\"";
  for (char C : Word.Text) {
    // These are the five escapes that Escaped reads, so a quoted word can be pasted back into a
    // scenario.
    switch (C) {
      case '"': Text += "\\\""; break;
      case '\\': Text += "\\\\"; break;
      case '\n': Text += "\\n"; break;
      case '\t': Text += "\\t"; break;
      case '\b': Text += "\\b"; break;
      default: Text.push_back(C); break;
    }
  }
  return Text + "\"";
}

bool SameLetters(std::string_view A, std::string_view B)
{
  if (A.size() != B.size()) {
    return false;
  }
  for (size_t i = 0; i < A.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the casts.
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) {
      return false;
    }
  }
  return true;
}

std::string SpellAll(const std::vector<Token> &Words)
{
  std::string Text;
  for (const Token &Word : Words) {
    // Spell returns at least two quotes for an empty word, so Text is empty only before the first
    // word.
    Text += (Text.empty() ? "" : " ") + Spell(Word);
  }
  return Text;
}

} // namespace vp::scenario
