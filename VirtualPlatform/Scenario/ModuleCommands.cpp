// SPDX-License-Identifier: BSD-2-Clause-Patent
// load, start, stop, control, swsmi, sw-answer, update-controllers: the
// module's entry point and the SMIs the boot firmware and legacy software
// send it.
#include <cstring>

#include "LegacyHost/LegacyHost.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/ScenarioSession.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

namespace {

// Where the interpreter puts its GUIDed SMI messages and the default
// controller table: the top of normal RAM, out of the way of the offsets a
// scenario pokes.
constexpr uint64_t MessageOffset = 0xFF000;
constexpr uint64_t DefaultTableOffset = 0xFE000;
constexpr uint64_t ControllerTableBytes = 192;
constexpr uint8_t SwSmiCommand = 0x25;
constexpr uint64_t LegacyStart = 1;
constexpr uint64_t LegacyStop = 2;

// A GUIDed SMI whose 8-byte message is Value, as the boot firmware sends it.
uint64_t Communicate(Session &S, const EFI_GUID &Guid, uint64_t Value)
{
  std::memcpy(S.Vp().Ram() + MessageOffset, &Value, sizeof Value);
  UINTN Size = sizeof Value;
  return S.Vp().Smm.Communicate(Guid, S.Vp().Ram() + MessageOffset, &Size);
}

Value Load(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  if (S.Loaded) {
    Args.Fail("the module is loaded already (once per platform)");
  }
  const EFI_STATUS Status = S.Vp().LoadModule();
  S.Loaded = true;
  S.LoadStatus = Status;
  S.Host().SetModuleLoaded(true);
  S.AttachSiblings();
  return Value::Status(Status);
}

// EFI_NOT_FOUND is what the SMM core answers when no handler takes the
// message: say why none is there.
void ExplainNotFound(Session &S, const Arguments &Args, uint64_t Status)
{
  if (Status != EFI_NOT_FOUND || S.Vp().Smm.GuidedCount() != 0) {
    return;
  }
  S.NoteResult("  " + Args.Command() + ": no SMI handler took the message: " +
               (S.Loaded ? "the module registered none at load (load -> " + StatusName(S.LoadStatus) + ")"
                         : "the module is not loaded (load first)"));
}

Value Control(Session &S, const Arguments &Args, uint64_t Command)
{
  const uint64_t Status = Communicate(S, gLegacyUsbControlGuid, Command);
  ExplainNotFound(S, Args, Status);
  return Value::Status(Status);
}

Value Start(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  return Control(S, Args, LegacyStart);
}

Value Stop(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  return Control(S, Args, LegacyStop);
}

Value AnyControl(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  return Control(S, Args, Args.Number(0, UINT64_MAX, "VALUE"));
}

// swsmi FUNCTION [eax=V] [ebx=V] [ecx=V] [ebp=V] [edi=V] [cpu=N]: the
// caller's registers, then "out 0xB2, al" with 0x25 and FUNCTION in 0xB3.
Value SoftwareSmi(Session &S, const Arguments &Args)
{
  const uint8_t Function = static_cast<uint8_t>(Args.Number(0, 0xFF, "FUNCTION"));
  static const char *const Registers[] = {"eax", "ebx", "ecx", "ebp", "edi"};
  uint64_t Values[5] = {};
  uint64_t Cpu = 0;
  for (size_t i = 1; i < Args.Count(); ++i) {
    const Token &Word = Args.At(i, "");
    const size_t Equals = Word.Text.find('=');
    const std::string Key = Word.Text.substr(0, Equals);
    const Arguments Setting(Args.Command(), {Token{Equals == std::string::npos ? "" : Word.Text.substr(Equals + 1), Word.Quoted}});
    if (Equals == std::string::npos || Word.Quoted) {
      Args.Fail("'" + Spell(Word) + "' is not a register setting (eax=V, ebx=V, ecx=V, ebp=V, edi=V, cpu=N)");
    }
    if (Key == "cpu") {
      Cpu = Setting.Number(0, S.Vp().Cpus.Count() - 1, "cpu");
      continue;
    }
    bool Known = false;
    for (unsigned r = 0; r < 5; ++r) {
      if (Key == Registers[r]) {
        Values[r] = IsArenaAddress(Setting.At(0, Key)) ? Setting.Address(S, 0, 0) : Setting.Number(0, 0xFFFFFFFF, Key);
        Known = true;
      }
    }
    if (!Known) {
      Args.Fail("unknown register '" + Key + "' (eax, ebx, ecx, ebp, edi, cpu)");
    }
  }
  SaveState &State = S.Vp().Cpus[static_cast<unsigned>(Cpu)];
  State.Rax = Values[0];
  State.Rbx = Values[1];
  State.Rcx = Values[2];
  State.Rbp = Values[3];
  State.Rdi = Values[4];
  S.Vp().SoftwareSmi(static_cast<unsigned>(Cpu), SwSmiCommand, Function);
  return Value::Fields({{"eax", HexNumber(State.Rax & 0xFFFFFFFF, 1)},
                        {"ebx", HexNumber(State.Rbx & 0xFFFFFFFF, 1)},
                        {"ecx", HexNumber(State.Rcx & 0xFFFFFFFF, 1)}});
}

Value SwAnswer(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  S.Vp().SwService.Answer = static_cast<uint16_t>(Args.Number(0, 0xFFFF, "V"));
  return Value::None();
}

// The message names the table; by default a fresh, zeroed table in normal
// RAM. Any other address may be given to see the module's SMRAM check.
Value UpdateControllers(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  uint64_t Table = S.RamAddress(DefaultTableOffset);
  if (Args.Count() == 1) {
    Table = Args.Address(S, 0, ControllerTableBytes);
  } else {
    std::memset(S.Vp().Ram() + DefaultTableOffset, 0, ControllerTableBytes);
  }
  const uint64_t Status = Communicate(S, gUsbControllerUpdateGuid, Table);
  ExplainNotFound(S, Args, Status);
  return Value::Status(Status);
}

} // namespace

const std::vector<Command> &ModuleCommands()
{
  static const std::vector<Command> Table = {
    {"load", "load [-> STATUS]", Load, true, false, false},
    {"start", "start [-> STATUS]", Start, true, false, false},
    {"stop", "stop [-> STATUS]", Stop, true, false, false},
    {"control", "control VALUE [-> STATUS]", AnyControl, true, false, false},
    {"swsmi", "swsmi FUNCTION [eax=V] [ebx=V] [ecx=V] [ebp=V] [edi=V] [cpu=N]", SoftwareSmi, true, false, false},
    {"sw-answer", "sw-answer V", SwAnswer, false, false, false},
    {"update-controllers", "update-controllers [ram+OFFSET]", UpdateControllers, true, false, false},
  };
  return Table;
}

} // namespace vp::scenario
