// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioError.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

// The reference points into Words and lives as long as these Arguments.
const Token &Arguments::At(size_t Index, const std::string &What) const
{
  if (Index >= Words.size()) {
    Fail("missing " + What);
  }
  return Words[Index];
}

// A quoted word never matches, so fixed words such as off must be written bare.
bool Arguments::Is(size_t Index, const char *Word) const
{
  return Index < Words.size() && !Words[Index].Quoted && SameLetters(Words[Index].Text, Word);
}

void Arguments::AtMost(size_t Most) const
{
  if (Words.size() > Most) {
    // Words[Most] is the first surplus word: AtMost(1) with three words names the second.
    Fail("unexpected '" + Spell(Words[Most]) + "'");
  }
}

std::vector<Token> Arguments::From(size_t Index) const
{
  return Index < Words.size() ? std::vector<Token>(Words.begin() + static_cast<long>(Index), Words.end()) : std::vector<Token>{};
}

// The parser does not know the command, so its error is caught and thrown again through Fail,
// which adds the name: "cpus: N: 'x' is not a number". A missing argument already carries the name
// from At, and Fail leaves it as it is.
uint64_t Arguments::Number(size_t Index, uint64_t Max, const std::string &What) const
{
  try {
    return ParseNumber(At(Index, What), Max, What);
  } catch (const UsageError &Error) {
    Fail(Error.what());
  }
}

int64_t Arguments::Signed(size_t Index, int64_t Min, int64_t Max, const std::string &What) const
{
  try {
    return ParseSigned(At(Index, What), Min, Max, What);
  } catch (const UsageError &Error) {
    Fail(Error.what());
  }
}

bool Arguments::OnOff(size_t Index) const
{
  try {
    return ParseOnOff(At(Index, "on|off"), "on|off");
  } catch (const UsageError &Error) {
    Fail(Error.what());
  }
}

uint64_t Arguments::Duration(size_t Index, const std::string &What) const
{
  try {
    return ParseDuration(At(Index, What));
  } catch (const UsageError &Error) {
    Fail(Error.what());
  }
}

bool IsArenaAddress(const Token &Word)
{
  // Tests only the prefix, in lower case; the offset is checked in Arguments::Address.
  return Word.Text.rfind("ram+", 0) == 0 || Word.Text.rfind("smram+", 0) == 0;
}

uint64_t Arguments::Address(const Session &S, size_t Index, uint64_t Length) const
{
  const Token &Word = At(Index, "ADDR");
  if (!IsArenaAddress(Word)) {
    // The highest start whose Length bytes still end within 64 bits: for 2 bytes,
    // 0xFFFFFFFFFFFFFFFE. Length must be at least 1, since 0 wraps the bound to 0.
    return Number(Index, UINT64_MAX - Length + 1, "ADDR");
  }
  const bool InSmram = Word.Text[0] == 's';
  const size_t Plus = Word.Text.find('+');
  const Token Offset{Word.Text.substr(Plus + 1), false};
  const uint64_t Size = InSmram ? VirtualPlatform::SmramSize : VirtualPlatform::NormalRamSize;
  uint64_t At = 0;
  try {
    // The last offset at which Length bytes fit: 2 bytes in an area of 0x1000 may start at 0xFFE
    // at most.
    At = ParseNumber(Offset, Size - Length, InSmram ? "smram+OFFSET" : "ram+OFFSET");
  } catch (const UsageError &Error) {
    Fail(Error.what());
  }
  return InSmram ? S.SmramAddress(At) : S.RamAddress(At);
}

void Arguments::Fail(const std::string &Message) const
{
  // Messages from the value parsers already name what they read.
  if (Message.rfind(Name + ":", 0) == 0) {
    throw UsageError(Message);
  }
  throw UsageError(Name + ": " + Message);
}

const std::vector<Command> &AllCommands()
{
  // Built on the first call and never changed afterwards, so the pointers FindCommand returns stay
  // valid. The order of the parts is the order of CommandNames.
  static const std::vector<Command> Table = [] {
    std::vector<Command> All;
    for (const std::vector<Command> *Part : {&PlatformSetupCommands(), &ModuleCommands(), &UsbDeviceCommands(),
                                             &LegacyHostCommands(), &TimeCommands(), &PokeCommands(), &PeekCommands()}) {
      All.insert(All.end(), Part->begin(), Part->end());
    }
    return All;
  }();
  return Table;
}

std::vector<std::string> CommandNames()
{
  std::vector<std::string> Names;
  for (const Command &Each : AllCommands()) {
    Names.push_back(Each.Name);
  }
  return Names;
}

const Command *FindCommand(const std::string &Name)
{
  // The first match wins, so names must differ by more than case across all parts.
  for (const Command &Each : AllCommands()) {
    if (SameLetters(Name, Each.Name)) {
      return &Each;
    }
  }
  return nullptr;
}

} // namespace vp::scenario
