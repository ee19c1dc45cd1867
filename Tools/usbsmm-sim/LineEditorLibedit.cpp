// SPDX-License-Identifier: BSD-2-Clause-Patent
// The line editor on libedit's readline interface.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <editline/readline.h>

#include "LineEditor.h"

namespace {

// Bridges readline's C callbacks, which carry no object pointer, to the LineEditor class. The
// completer and the current matches therefore live in file-wide variables, and a second editor
// would replace the first one's completer. On Tab the library calls Complete, which fills
// gMatches, and NextMatch then hands them out one by one.
LineEditor::Completer gComplete;
std::vector<std::string> gMatches;

char *NextMatch(const char *, int State)
{
  static size_t Index = 0;
  if (State == 0) {
    Index = 0;
  }
  // The library frees each match it is given, so it gets its own malloc copy; null ends the list.
  return Index < gMatches.size() ? strdup(gMatches[Index++].c_str()) : nullptr;
}

char **Complete(const char *Word, int Start, int)
{
  rl_attempted_completion_over = 1; // never file names
  // Start is the word's offset in the line: in "peek ab" it is 5, so Before is "peek ".
  gMatches = gComplete ? gComplete(std::string(rl_line_buffer, static_cast<size_t>(Start)), Word)
                       : std::vector<std::string>{};
  return gMatches.empty() ? nullptr : rl_completion_matches(Word, NextMatch);
}

} // namespace

LineEditor::LineEditor(Completer Given)
{
  gComplete = std::move(Given);
  rl_readline_name = "usbsmm-sim";
  rl_attempted_completion_function = Complete;
  using_history();
}

LineEditor::~LineEditor()
{
  gComplete = nullptr;
}

bool LineEditor::Read(const std::string &Prompt, std::string &Line)
{
  char *Text = readline(Prompt.c_str());
  if (Text == nullptr) {
    return false;
  }
  Line = Text;
  std::free(Text);
  return true;
}

void LineEditor::Remember(const std::string &Line)
{
  add_history(Line.c_str());
}

bool LineEditor::Edits()
{
  return true;
}
