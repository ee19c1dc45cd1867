// SPDX-License-Identifier: BSD-2-Clause-Patent
// The line editor where libedit is not installed: a prompt and the line as
// the terminal gives it. Ctrl-C drops the line being typed (the terminal
// discards it) and prompts again, as a shell does.
#include <cstdio>
#include <iostream>

#include "LineEditor.h"

LineEditor::LineEditor(Completer) : Interrupts(TakeInterrupts()) {}

LineEditor::~LineEditor()
{
  ReleaseInterrupts(Interrupts);
}

bool LineEditor::Read(const std::string &Prompt, std::string &Line)
{
  for (;;) {
    Interrupted();
    std::cout << Prompt << std::flush;
    if (std::getline(std::cin, Line)) {
      return true;
    }
    if (!Interrupted()) {
      return false;
    }
    // The read ended with the interrupt: a fresh line, not the end of input.
    std::cin.clear();
    std::clearerr(stdin);
    std::cout << "\n";
  }
}

void LineEditor::Remember(const std::string &) {}

bool LineEditor::Edits()
{
  return false;
}
