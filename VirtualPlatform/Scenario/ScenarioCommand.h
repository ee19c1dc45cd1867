// SPDX-License-Identifier: BSD-2-Clause-Patent
// The command table of the scenario language: one entry per command, each
// run by one small function. The functions live in files named for their
// area (platform set-up, module, USB devices, legacy host, time, poke,
// peek) and are collected in ScenarioCommandTable.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Scenario/ScenarioLine.h"
#include "Scenario/ScenarioValue.h"

namespace vp::scenario {

class Session;

// The arguments of one command line, with the checks every command needs.
class Arguments {
public:
  Arguments(std::string Command, std::vector<Token> Words) : Name(std::move(Command)), Words(std::move(Words)) {}

  const std::string &Command() const { return Name; }
  size_t Count() const { return Words.size(); }
  const Token &At(size_t Index, const std::string &What) const; // throws "missing WHAT"
  bool Is(size_t Index, const char *Word) const;                // case-insensitive, false when absent
  void AtMost(size_t Count) const;                              // throws on a surplus argument
  std::vector<Token> From(size_t Index) const;

  uint64_t Number(size_t Index, uint64_t Max, const std::string &What) const;
  int64_t Signed(size_t Index, int64_t Min, int64_t Max, const std::string &What) const;
  bool OnOff(size_t Index) const;
  uint64_t Duration(size_t Index, const std::string &What) const; // in microseconds
  // A physical address, ram+OFFSET inside normal RAM or smram+OFFSET inside
  // the platform's SMRAM (SmramBase); Length bytes from it must fit there.
  uint64_t Address(const Session &S, size_t Index, uint64_t Length) const;

  [[noreturn]] void Fail(const std::string &Message) const;

private:
  std::string Name;
  std::vector<Token> Words;
};

// ram+OFFSET or smram+OFFSET, which Arguments::Address reads.
bool IsArenaAddress(const Token &Word);

struct Command {
  const char *Name;
  const char *Synopsis;
  Value (*Run)(Session &S, const Arguments &Args);
  bool GivesValue;     // may carry "-> EXPECTED"
  bool BeforeLoadOnly; // platform set-up
  bool PrintsItself;   // writes its own output instead of a result line
};

const Command *FindCommand(const std::string &Name);
const std::vector<Command> &AllCommands();
std::vector<std::string> CommandNames(); // in table order
// What the command does, in one line (help COMMAND); every command has one.
std::string CommandSummary(const std::string &Name);

// The parts of the table, one per area.
const std::vector<Command> &PlatformSetupCommands();
const std::vector<Command> &ModuleCommands();
const std::vector<Command> &UsbDeviceCommands();
const std::vector<Command> &LegacyHostCommands();
const std::vector<Command> &TimeCommands();
const std::vector<Command> &PokeCommands();
const std::vector<Command> &PeekCommands();
std::vector<std::string> PeekSynopses(); // the WHATs of peek, for --help

} // namespace vp::scenario
