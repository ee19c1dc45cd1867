// SPDX-License-Identifier: BSD-2-Clause-Patent
// The line editor on libedit's readline interface, with Tab and the wait
// for a key of our own (natural order of a listing; Ctrl-C at the prompt).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <editline/readline.h>
#include <poll.h>
#include <unistd.h>

#include "LineEditor.h"

namespace {

constexpr size_t ListWidth = 80;

LineEditor::Completer gComplete;

// libedit's wait for a key: a key, or, once Ctrl-C came, a newline that
// ends the line for Read to drop (readline itself would wait on).
int NextKey(FILE *)
{
  for (;;) {
    pollfd Waits[2] = {{STDIN_FILENO, POLLIN, 0}, {LineEditor::InterruptWakeFd(), POLLIN, 0}};
    if (poll(Waits, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return EOF;
    }
    if ((Waits[1].revents & POLLIN) != 0) {
      return '\n';
    }
    unsigned char Key = 0;
    const ssize_t Got = read(STDIN_FILENO, &Key, 1);
    if (Got == 1) {
      return Key;
    }
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    return EOF;
  }
}

// Redraws the prompt and line from the start of the terminal's line, which
// is where libedit's forced update begins to write.
void Redraw()
{
  std::fputs("\r", rl_outstream != nullptr ? rl_outstream : stdout);
  rl_forced_update_display();
}

// How many letters all the matches begin with, letter case aside.
size_t SharedLength(const std::vector<std::string> &Matches)
{
  size_t Shared = Matches[0].size();
  for (const std::string &Each : Matches) {
    size_t Same = 0;
    while (Same < Shared && Same < Each.size() &&
           std::tolower(static_cast<unsigned char>(Each[Same])) == std::tolower(static_cast<unsigned char>(Matches[0][Same]))) {
      ++Same;
    }
    Shared = Same;
  }
  return Shared;
}

// The matches in columns across the screen, in their order.
std::string Columns(const std::vector<std::string> &Matches)
{
  size_t Widest = 0;
  for (const std::string &Each : Matches) {
    Widest = std::max(Widest, Each.size());
  }
  const size_t Column = Widest + 2;
  std::string List;
  size_t Used = 0;
  for (const std::string &Each : Matches) {
    if (Used != 0 && Used + Column > ListWidth) {
      List += "\n";
      Used = 0;
    }
    List += Each + std::string(Column - Each.size(), ' ');
    Used += Column;
  }
  return List + "\n";
}

// Tab, our own: libedit would list several matches sorted by strcmp (f1
// f10 f11 f12 f2 ...); this lists them in the completer's order. One match
// is completed with a blank after it, several up to what they share.
int CompleteWord(int, int)
{
  const std::string Before(rl_line_buffer, static_cast<size_t>(rl_point));
  const size_t Space = Before.find_last_of(' ');
  const size_t Start = Space == std::string::npos ? 0 : Space + 1;
  const std::string Word = Before.substr(Start);
  const std::vector<std::string> Matches = gComplete ? gComplete(Before.substr(0, Start), Word) : std::vector<std::string>{};
  if (Matches.empty()) {
    rl_ding();
    return 0;
  }
  if (Matches.size() == 1) {
    rl_insert_text((Matches[0].substr(Word.size()) + " ").c_str());
    Redraw();
    return 0;
  }
  if (const size_t Shared = SharedLength(Matches); Shared > Word.size()) {
    rl_insert_text(Matches[0].substr(Word.size(), Shared - Word.size()).c_str());
    Redraw();
    return 0;
  }
  std::fputs(("\n" + Columns(Matches)).c_str(), rl_outstream != nullptr ? rl_outstream : stdout);
  Redraw();
  return 0;
}

} // namespace

LineEditor::LineEditor(Completer Given) : Interrupts(TakeInterrupts())
{
  gComplete = std::move(Given);
  rl_readline_name = "usbsmm-sim";
  rl_catch_signals = 0; // Ctrl-C is ours (LineEditorInterrupt.cpp)
  rl_getc_function = NextKey;
  rl_initialize();
  rl_add_defun("usbsmm-complete", CompleteWord, '\t');
  using_history();
}

LineEditor::~LineEditor()
{
  gComplete = nullptr;
  ReleaseInterrupts(Interrupts);
}

// After Ctrl-C the line readline gives back, or its end of input, means a
// fresh prompt: the line typed so far is dropped.
bool LineEditor::Read(const std::string &Prompt, std::string &Line)
{
  for (;;) {
    Interrupted();
    char *Text = readline(Prompt.c_str());
    if (Text != nullptr) {
      Line = Text;
      std::free(Text);
      if (!Interrupted()) {
        return true;
      }
      continue; // the newline that NextKey gave has ended the display's line
    }
    if (!Interrupted()) {
      return false;
    }
    std::fputs("\n", rl_outstream != nullptr ? rl_outstream : stdout);
  }
}

void LineEditor::Remember(const std::string &Line)
{
  add_history(Line.c_str());
}

bool LineEditor::Edits()
{
  return true;
}
