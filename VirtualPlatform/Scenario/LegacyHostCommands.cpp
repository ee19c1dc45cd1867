// SPDX-License-Identifier: BSD-2-Clause-Patent
// out, in, drain, host-init, irq-service, isr, text; and the additions
// packets, forget-input and echo.
#include "LegacyHost/LegacyHost.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioSession.h"

namespace vp::scenario {

namespace {

// Gives scenario scripts control of the legacy host that the session owns. The functions parse and
// range-check their words through Arguments, whose failures throw, and then make their calls on
// S.Host() and wrap the answer in a Value. The table at the end ties names to functions; its first
// flag is true just for the commands that return a result.
constexpr uint64_t MaxPort = 0xFFFF;

constexpr uint16_t DataPort = 0x60;
constexpr uint16_t StatusPort = 0x64;

// In a session a person reads 0xff from an untrapped 0x60/0x64 and wonders
// why; a script that means it (after the hand-off) is left as it is.
void HintUntrapped(Session &S, const Arguments &Args, uint16_t Port)
{
  if (S.Interactive && (Port == DataPort || Port == StatusPort)) {
    if (const std::string Why = S.Host().NotTrapped(); !Why.empty()) {
      S.NoteResult("  " + Args.Command() + ": " + Why);
    }
  }
}

Value Out(Session &S, const Arguments &Args)
{
  Args.AtMost(2);
  const uint16_t Port = static_cast<uint16_t>(Args.Number(0, MaxPort, "PORT"));
  const uint8_t Byte = static_cast<uint8_t>(Args.Number(1, 0xFF, "VALUE"));
  HintUntrapped(S, Args, Port);
  S.Host().Out(Port, Byte);
  return Value::None();
}

Value In(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint16_t Port = static_cast<uint16_t>(Args.Number(0, MaxPort, "PORT"));
  HintUntrapped(S, Args, Port);
  return Value::Hex(S.Host().In(Port));
}

// Untrapped, port 0x64 reads 0xff, which says a byte waits for ever: the
// drain refuses instead of reading 64 of them.
Value Drain(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  if (const std::string Why = S.Host().NotTrapped(); !Why.empty()) {
    Args.Fail(Why);
  }
  return Value::Bytes(S.Host().Drain());
}

Value HostInit(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  // The callback notes each step as it is reported, while the returned string tells only where it
  // failed; empty means success.
  const std::string Failed = S.Host().Initialise([&S](const std::string &Step) { S.NoteResult("  host-init: " + Step); });
  if (Failed.empty()) {
    return Value::Word("ok");
  }
  // Keeps the text before the first colon, so "reset: no answer" becomes "failed at reset".
  // Without a colon, find gives npos and the whole text stays.
  return Value::Sentence("failed at " + Failed.substr(0, Failed.find(':')));
}

// The OS-kernel-like probe and set-up; afterwards the host is
// interrupt-driven, one read per interrupt.
Value OsInit(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  bool Direct = false;
  if (Args.Count() == 1) {
    // Is does not match a quoted word, so "direct" in quotes is refused too.
    if (!Args.Is(0, "direct")) {
      Args.Fail("os-init takes 'direct' or nothing");
    }
    Direct = true;
  }
  const std::string Failed =
    S.Host().OsInitialise(Direct, [&S](const std::string &Step) { S.NoteResult("  os-init: " + Step); });
  if (Failed.empty()) {
    return Value::Word("ok");
  }
  return Value::Sentence("failed at " + Failed.substr(0, Failed.find(':')));
}

Value IrqService(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  S.Host().SetIrqService(Args.OnOff(0));
  return Value::None();
}

Value HostTranslation(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  S.Host().SetTranslation(Args.OnOff(0));
  return Value::None();
}

Value Isr(Session &S, const Arguments &Args)
{
  Args.AtMost(2);
  const uint64_t Irq = Args.Number(0, 15, "IRQ");
  // Number can only bound the range, so 5 gets past it and is refused here.
  if (Irq != 1 && Irq != 12) {
    Args.Fail("IRQ must be 1 or 12");
  }
  S.Host().SetInService(static_cast<unsigned>(Irq), Args.OnOff(1));
  return Value::None();
}

Value Text(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  return Value::Text(S.Host().Text());
}

// A guest's debug console, as the legacy host's text is for the host.
Value Console(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  if (!S.GuestConsole) {
    Args.Fail("no guest runs: only a guest writes to the debug console");
  }
  return Value::Text(S.GuestConsole());
}

Value Packets(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  return Value::Bytes(S.Host().MouseBytes());
}

Value ForgetInput(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  S.Host().ForgetInput();
  return Value::None();
}

Value Echo(Session &S, const Arguments &Args)
{
  std::string Line;
  // Words are joined by single blanks, whatever spacing the line had between them; blanks inside a
  // quoted string survive, its quotes do not.
  for (const Token &Word : Args.From(0)) {
    Line += (Line.empty() ? "" : " ") + Word.Text;
  }
  S.Note(Line);
  return Value::None();
}

} // namespace

const std::vector<Command> &LegacyHostCommands()
{
  static const std::vector<Command> Table = {
    {"out", "out PORT VALUE", Out, false, false, false},
    {"in", "in PORT [-> VALUE]", In, true, false, false},
    {"drain", "drain [-> BYTE...]", Drain, true, false, false},
    {"host-init", "host-init [-> ok]", HostInit, true, false, false},
    {"os-init", "os-init [direct] [-> ok]", OsInit, true, false, false},
    {"irq-service", "irq-service on|off", IrqService, false, false, false},
    {"isr", "isr IRQ on|off", Isr, false, false, false},
    {"host-translation", "host-translation on|off", HostTranslation, false, false, false},
    {"text", "text [-> \"STRING\"]", Text, true, false, false},
    {"console", "console [-> \"STRING\"]", Console, true, false, false},
    {"packets", "packets [-> BYTE...]", Packets, true, false, false},
    {"forget-input", "forget-input", ForgetInput, false, false, false},
    {"echo", "echo TEXT...", Echo, false, false, true},
  };
  return Table;
}

} // namespace vp::scenario
