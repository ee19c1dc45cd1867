// SPDX-License-Identifier: BSD-2-Clause-Patent
// The line editor where libedit is not installed: a prompt and the line as
// the terminal gives it.
#include <iostream>

#include "LineEditor.h"

LineEditor::LineEditor(Completer) {}

LineEditor::~LineEditor() = default;

bool LineEditor::Read(const std::string &Prompt, std::string &Line)
{
  std::cout << Prompt << std::flush;
  return static_cast<bool>(std::getline(std::cin, Line));
}

void LineEditor::Remember(const std::string &) {}

bool LineEditor::Edits()
{
  return false;
}
