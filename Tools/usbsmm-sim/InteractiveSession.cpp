// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "InteractiveSession.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "LineEditor.h"
#include "Scenario/KeyNames.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioError.h"
#include "Scenario/ScenarioSession.h"

namespace {

using vp::scenario::AllCommands;
using vp::scenario::Command;

// Reads commands from a line editor until quit, exit or the end of input. The loop answers help
// itself and hands other non-blank lines to the scenario session, whose state carries from line to
// line. Tab completion runs beside this: the editor is given a function that works out the
// candidates from the text before the word and the part already typed. Names for both help and
// completion come from the scenario's own command tables, so a command added there appears here
// too.
constexpr const char *InputName = "input";

// Words of the session itself, beside the scenario commands.
const std::vector<std::string> &SessionWords()
{
  static const std::vector<std::string> Words = {"help", "quit", "exit"};
  return Words;
}

std::string Lower(std::string Text)
{
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
  return Text;
}

// Splits at white space and knows no quotes: type K1 "a b" gives four words. That is enough for
// choosing help or completion. A blank line gives an empty vector, which callers must check before
// using the first word.
std::vector<std::string> Words(const std::string &Line)
{
  std::istringstream In(Line);
  std::vector<std::string> Result;
  for (std::string Word; In >> Word;) {
    Result.push_back(Word);
  }
  return Result;
}

// The first word of each peek synopsis: status, queue, mem8, ...
std::vector<std::string> PeekNames()
{
  std::vector<std::string> Names;
  for (const std::string &Synopsis : vp::scenario::PeekSynopses()) {
    // Without a space find gives npos, and substr then keeps the whole synopsis.
    Names.push_back(Synopsis.substr(0, Synopsis.find(' ')));
  }
  return Names;
}

std::vector<std::string> CommandNames()
{
  std::vector<std::string> Names = SessionWords();
  for (const Command &Each : AllCommands()) {
    Names.push_back(Each.Name);
  }
  return Names;
}

// What may stand at the word being typed: a command first, then what that
// command takes (key names for keys, peek names for peek, commands for help).
std::vector<std::string> Candidates(const std::string &Before, const std::string &Word)
{
  // Counts finished words only; the one being typed is in Word.
  const std::vector<std::string> Previous = Words(Before);
  std::vector<std::string> Pool;
  if (Previous.empty()) {
    Pool = CommandNames();
  } else if (Lower(Previous[0]) == "help" && Previous.size() == 1) {
    Pool = CommandNames();
  } else if (Lower(Previous[0]) == "peek" && Previous.size() == 1) {
    // Offered for the first argument only; later ones get no candidates.
    Pool = PeekNames();
  } else if (Lower(Previous[0]) == "keys" && Previous.size() >= 2) {
    // Key names start after the device name: "keys K1 " has two finished words, while "keys " has
    // one and offers nothing.
    for (const vp::scenario::KeyName &Key : vp::scenario::KeyNames()) {
      Pool.push_back(Key.Name);
    }
  }
  std::vector<std::string> Matches;
  const std::string Prefix = Lower(Word);
  for (const std::string &Each : Pool) {
    // rfind from position 0 tests for a prefix without searching further, and an empty prefix
    // matches everything. The find drops repeats, such as peek synopses that share a first word.
    if (Lower(Each).rfind(Prefix, 0) == 0 && std::find(Matches.begin(), Matches.end(), Each) == Matches.end()) {
      Matches.push_back(Each);
    }
  }
  std::sort(Matches.begin(), Matches.end());
  return Matches;
}

void HelpAll()
{
  std::cout << "commands (help COMMAND for one; Tab completes names; Ctrl-D or quit ends the session):\n";
  for (const Command &Each : AllCommands()) {
    std::cout << "  " << Each.Synopsis << (Each.BeforeLoadOnly ? "    (before load)" : "") << "\n";
  }
  std::cout << "  help [COMMAND]\n  quit\n";
}

bool HelpOne(const std::string &Name)
{
  // Scenario commands are looked up first; the session's own words are tried only when that finds
  // nothing.
  const Command *Found = vp::scenario::FindCommand(Name);
  if (Found == nullptr) {
    if (Lower(Name) == "help" || Lower(Name) == "quit" || Lower(Name) == "exit") {
      std::cout << "  help [COMMAND]    the commands, or one of them\n  quit / exit    end the session (so does Ctrl-D)\n";
      return true;
    }
    std::cerr << "help: unknown command '" << Name << "' (help lists the commands)\n";
    return false;
  }
  std::cout << "  " << Found->Synopsis << "\n";
  if (Found->BeforeLoadOnly) {
    std::cout << "  platform set-up: only before 'load'\n";
  }
  if (Found->GivesValue) {
    std::cout << "  gives a value: '-> EXPECTED' after the command checks it\n";
  }
  if (Lower(Name) == "peek") {
    for (const std::string &What : vp::scenario::PeekSynopses()) {
      std::cout << "  peek " << What << "\n";
    }
  }
  if (Lower(Name) == "keys" || Lower(Name) == "type") {
    std::cout << "  key names: Tab completes them; usbsmm-sim --keys lists them all\n";
  }
  return true;
}

} // namespace

int PlayInteractive(vp::scenario::Session &Session)
{
  LineEditor Editor(Candidates);
  std::cout << "usbsmm-sim: one command a line; help lists them, Ctrl-D or quit ends the session\n";
  unsigned Number = 0;
  for (std::string Line; Editor.Read("usbsmm> ", Line);) {
    // Counted before the blank-line test, so the number passed to the session matches the lines
    // entered, blank ones included.
    ++Number;
    const std::vector<std::string> Given = Words(Line);
    if (Given.empty()) {
      continue;
    }
    // Comes before the dispatch, so help and quit enter the history too.
    Editor.Remember(Line);
    const std::string First = Lower(Given[0]);
    if (First == "quit" || First == "exit") {
      break;
    }
    if (First == "help") {
      if (Given.size() == 1) {
        HelpAll();
      } else {
        HelpOne(Given[1]);
      }
      continue;
    }
    // Passes the line as typed, since the split words have lost quoting and spacing. A failed
    // command does not end the loop.
    Session.RunLine(Line, InputName, Number);
    std::cerr.flush();
  }
  std::cout << "\n";
  // The status is the same however the commands went; a failed check is not reflected in it.
  return vp::scenario::ExitPassed;
}
