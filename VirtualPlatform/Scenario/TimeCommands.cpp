// SPDX-License-Identifier: BSD-2-Clause-Patent
// wait, and the operating system's claim and release of a controller.
#include <algorithm>

#include "LegacyHost/LegacyHost.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioSession.h"
#include "Usb/UsbWorld.h"

namespace vp::scenario {

namespace {

Value Wait(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint64_t Microseconds = Args.Duration(0, "DURATION");
  S.PassTime(Microseconds);
  return Value::None();
}

// How long wait-console waits when the line names no time, and the step in
// which it lets the guest run between looks at its console.
constexpr uint64_t ConsoleWaitDefault = 30'000'000;
constexpr uint64_t ConsoleWaitStep = 10'000;

// Runs the guest until TEXT appears in what it wrote since the last text
// this command saw (so a second prompt is awaited as a new one), or until
// the time is up. Guests take real time to boot: a scenario waits on what
// they print, not on a guess of how long that takes.
Value WaitConsole(Session &S, const Arguments &Args)
{
  Args.AtMost(2);
  const std::string Text = Args.At(0, "\"TEXT\"").Text;
  const uint64_t Limit = Args.Count() > 1 ? Args.Duration(1, "DURATION") : ConsoleWaitDefault;
  if (!S.GuestConsole) {
    Args.Fail("no guest runs: only a guest writes to the debug console");
  }
  for (uint64_t Waited = 0;; Waited += ConsoleWaitStep) {
    const std::string &Console = S.GuestConsole();
    const size_t Found = Console.find(Text, std::min(S.ConsoleSeen, Console.size()));
    if (Found != std::string::npos) {
      S.ConsoleSeen = Found + Text.size();
      return Value::Word("seen");
    }
    if (Waited >= Limit) {
      return Value::Word("timeout");
    }
    S.PassTime(std::min(ConsoleWaitStep, Limit - Waited));
  }
}

unsigned Controller(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  // Asking for the count creates the USB world if there is none yet. With two controllers, 0 and 1
  // are accepted.
  return static_cast<unsigned>(Args.Number(0, S.Usb().ControllerCount() - 1, "HC"));
}

Value OsClaim(Session &S, const Arguments &Args)
{
  const unsigned Hc = Controller(S, Args);
  // A timeout is a result and not an error, so a scenario can expect it.
  return Value::Word(S.Usb().OsClaim(Hc).Ok ? "ok" : "timeout");
}

Value OsRelease(Session &S, const Arguments &Args)
{
  S.Usb().OsRelease(Controller(S, Args));
  return Value::None();
}

} // namespace

const std::vector<Command> &TimeCommands()
{
  static const std::vector<Command> Table = {
    {"wait", "wait DURATION", Wait, false, false, false},
    {"wait-console", "wait-console \"TEXT\" [DURATION] [-> seen|timeout]", WaitConsole, true, false, false},
    {"os-claim", "os-claim HC [-> ok|timeout]", OsClaim, true, false, false},
    {"os-release", "os-release HC", OsRelease, false, false, false},
  };
  return Table;
}

} // namespace vp::scenario
