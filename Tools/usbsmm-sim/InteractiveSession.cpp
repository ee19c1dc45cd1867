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
#include "Scenario/NaturalOrder.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioError.h"
#include "Scenario/ScenarioSession.h"
#include "Scenario/Suggest.h"

namespace {

using vp::scenario::AllCommands;
using vp::scenario::Command;

// Handed to RunLine with the line's number as the source of each typed line.
constexpr const char *InputName = "input";
constexpr size_t ScreenWidth = 80; // help fits a 80x24 terminal

// Words of the session itself, beside the scenario commands.
const std::vector<std::string> &SessionWords()
{
  // Built on the first call and shared afterwards, so begin() and end() taken from two separate
  // calls, as in HelpOne, belong to the same vector.
  static const std::vector<std::string> Words = {"help", "quit", "exit"};
  return Words;
}

std::string Lower(std::string Text)
{
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char above 127 may be.
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
  return Text;
}

// Splits at any run of whitespace, so a blank line gives an empty vector; PlayInteractive and
// Candidates both test for that.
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
    // Without a blank, find gives npos and substr keeps the whole synopsis.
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
  // Before ends where the word being typed starts: for "peek st" it is "peek " and Word is "st",
  // so Previous holds one finished word. A position that no branch covers leaves Pool empty and
  // offers nothing.
  const std::vector<std::string> Previous = Words(Before);
  std::vector<std::string> Pool;
  if (Previous.empty()) {
    Pool = CommandNames();
  } else if (Lower(Previous[0]) == "help" && Previous.size() == 1) {
    Pool = CommandNames();
  } else if (Lower(Previous[0]) == "peek" && Previous.size() == 1) {
    // Key names start at the second argument of keys; the first one gets no candidates.
    Pool = PeekNames();
  } else if (Lower(Previous[0]) == "keys" && Previous.size() >= 2) {
    for (const vp::scenario::KeyName &Key : vp::scenario::KeyNames()) {
      Pool.push_back(Key.Name);
    }
  }
  std::vector<std::string> Matches;
  const std::string Prefix = Lower(Word);
  for (const std::string &Each : Pool) {
    // rfind from position 0 can match only at the start, so this is a prefix test, and an empty
    // Word matches the whole pool. The libedit editor relies on it: it inserts what follows the
    // first Word.size() letters of a match.
    if (Lower(Each).rfind(Prefix, 0) == 0 && std::find(Matches.begin(), Matches.end(), Each) == Matches.end()) {
      Matches.push_back(Each);
    }
  }
  vp::scenario::SortNaturally(Matches); // f1 f2 ... f10, not f1 f10 f11 f12 f2
  return Matches;
}

// Title, then the words, as many to a line as fit the screen; the lines
// after the first are indented under the words.
void PrintWrapped(const std::string &Title, const std::vector<std::string> &Items)
{
  const std::string Indent(Title.size(), ' ');
  std::string Line = Title;
  bool Empty = true;
  for (const std::string &Item : Items) {
    // The 1 is the blank before the item: with 75 characters on the line, an item of 4 makes 80
    // and stays, one of 5 makes 81 and wraps. An item too long for any line is still placed, since
    // a line holding only the title or indent is never broken.
    if (!Empty && Line.size() + 1 + Item.size() > ScreenWidth) {
      std::cout << Line << "\n";
      Line = Indent;
      Empty = true;
    }
    Line += (Empty ? "" : " ") + Item;
    Empty = false;
  }
  std::cout << Line << "\n";
}

std::vector<std::string> NamesOf(const std::vector<Command> &Part)
{
  std::vector<std::string> Names;
  for (const Command &Each : Part) {
    Names.push_back(Each.Name);
  }
  return Names;
}

// The command names by area, a few lines in all, so that the list fits one
// screen; help COMMAND tells the rest.
void HelpAll()
{
  namespace s = vp::scenario;
  std::cout << "commands (help COMMAND tells more; Tab completes; Ctrl-C clears the line):\n";
  // The titles are padded to one width, 19 characters, so that the names line up in a column.
  PrintWrapped("  platform set-up  ", NamesOf(s::PlatformSetupCommands()));
  PrintWrapped("  the module       ", NamesOf(s::ModuleCommands()));
  PrintWrapped("  USB devices      ", NamesOf(s::UsbDeviceCommands()));
  PrintWrapped("  legacy host      ", NamesOf(s::LegacyHostCommands()));
  PrintWrapped("  time and the OS  ", NamesOf(s::TimeCommands()));
  PrintWrapped("  looking inside   ", {"peek", "poke"});
  PrintWrapped("  this session     ", {"help [COMMAND]", "quit", "exit", "(Ctrl-D ends it)"});
  std::cout << "'-> EXPECTED' after a command that gives a value checks it.\n";
}

// Scenario commands are looked up first, then the session's own words; false means that neither
// knows the name.
bool HelpOne(const std::string &Name)
{
  const Command *Found = vp::scenario::FindCommand(Name);
  if (Found == nullptr) {
    if (Lower(Name) == "help" || Lower(Name) == "quit" || Lower(Name) == "exit") {
      std::cout << "  help [COMMAND]    the commands, or one of them\n  quit / exit    end the session (so does Ctrl-D)\n";
      return true;
    }
    std::vector<std::string> Known = vp::scenario::CommandNames();
    Known.insert(Known.end(), SessionWords().begin(), SessionWords().end());
    std::cerr << "help: unknown command '" << Name << "' (" << vp::scenario::DidYouMean(Name, Known)
              << "help lists the commands)\n";
    return false;
  }
  std::cout << "  " << Found->Name << ": " << vp::scenario::CommandSummary(Found->Name) << "\n";
  // Splitting the synopsis lets PrintWrapped break it between words.
  PrintWrapped("  usage: ", Words(Found->Synopsis));
  if (Found->BeforeLoadOnly) {
    std::cout << "  platform set-up: only before 'load'\n";
  }
  if (Found->GivesValue) {
    std::cout << "  gives a value: '-> EXPECTED' after the command checks it\n";
  }
  if (Lower(Name) == "peek") {
    std::vector<std::string> Whats = vp::scenario::PeekSynopses();
    // Each synopsis stays one item, arguments included, so the commas show where one ends; the
    // last comma is taken off again, which needs at least one synopsis.
    for (std::string &What : Whats) {
      What += ",";
    }
    Whats.back().pop_back();
    PrintWrapped("  WHAT: ", Whats);
  }
  if (Lower(Name) == "keys" || Lower(Name) == "type") {
    std::cout << "  key names: Tab completes them; usbsmm-sim --keys lists them all\n";
  }
  return true;
}

} // namespace

int PlayInteractive(vp::scenario::Session &Session)
{
  Session.Interactive = true;
  // Holds SIGINT while it lives; its destructor puts the previous handling back on return.
  LineEditor Editor(Candidates);
  std::cout << "usbsmm-sim: one command a line; help lists them, Ctrl-D or quit ends the session\n";
  unsigned Number = 0;
  for (std::string Line; Editor.Read("usbsmm> ", Line);) {
    ++Number;
    const std::vector<std::string> Given = Words(Line);
    if (Given.empty()) {
      continue;
    }
    // Remembered before it is run, so that a line that fails can be recalled and corrected.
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
    Session.RunLine(Line, InputName, Number);
    std::cerr.flush();
  }
  // Ctrl-D leaves the cursor behind the prompt; this ends that line.
  std::cout << "\n";
  // The status is the same however the single lines went.
  return vp::scenario::ExitPassed;
}
