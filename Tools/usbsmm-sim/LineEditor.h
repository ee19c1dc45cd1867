// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads the lines of an interactive session from the terminal. With libedit
// (Debian libedit-dev) the line can be edited, earlier lines come back with
// the arrow keys, and Tab completes the word under the cursor; without it
// lines are read as they are typed. With both, Ctrl-C at the prompt drops
// the line and prompts again (LineEditorInterrupt.cpp); Ctrl-D ends input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LineEditor {
public:
  // The words that may complete Word, given the text of the line before it.
  using Completer = std::function<std::vector<std::string>(const std::string &Before, const std::string &Word)>;

  explicit LineEditor(Completer Complete);
  ~LineEditor();
  LineEditor(const LineEditor &) = delete;
  LineEditor &operator=(const LineEditor &) = delete;

  // False at the end of input (Ctrl-D).
  bool Read(const std::string &Prompt, std::string &Line);
  void Remember(const std::string &Line); // into the history
  static bool Edits();                    // built with line editing

  // Readable once an interrupt came (the editor's wait for a key watches it).
  static int InterruptWakeFd();

private:
  // SIGINT notes that it came, for the life of the editor; the previous
  // disposition comes back afterwards.
  static std::shared_ptr<void> TakeInterrupts();
  static void ReleaseInterrupts(const std::shared_ptr<void> &Previous);
  static bool Interrupted(); // since the last call
  std::shared_ptr<void> Interrupts;
};
