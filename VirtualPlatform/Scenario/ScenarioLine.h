// SPDX-License-Identifier: BSD-2-Clause-Patent
// One line of a scenario split into words: the command, its arguments and,
// after "->", the expected value. Quoted strings are one word each, with \"
// and \\ (and \n, \t, \b) unescaped; "#" outside a string starts a comment.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace vp::scenario {

struct Token {
  std::string Text;
  bool Quoted = false;
};

struct ScriptLine {
  unsigned Number = 0;
  std::vector<Token> Words; // empty for a blank or comment line
  bool Expects = false;
  std::vector<Token> Expected;
};

constexpr size_t MaxLineLength = 4096;

// Splits one line (without its newline). Throws UsageError.
ScriptLine SplitLine(const std::string &Text, unsigned Number);

// Reads and splits a whole script, stopping at the first line that is not
// text or does not split. On failure throws UsageError and sets FailedLine.
std::vector<ScriptLine> ReadScript(std::istream &In, unsigned &FailedLine);

// A word as a scenario would write it: quoted (with escapes) when needed.
std::string Spell(const Token &Word);
std::string SpellAll(const std::vector<Token> &Words);

// Letters compared without regard to case: command names, fixed words,
// keys and status names are accepted in any case.
bool SameLetters(std::string_view A, std::string_view B);

} // namespace vp::scenario
