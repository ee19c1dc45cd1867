// SPDX-License-Identifier: BSD-2-Clause-Patent
// wait, and the operating system's claim and release of a controller.
#include "LegacyHost/LegacyHost.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioSession.h"
#include "Usb/UsbWorld.h"

namespace vp::scenario {

namespace {

// Lets virtual time pass and moves a controller to and from the operating system model.
// TimeCommands offers the handlers in a table that ties each name and usage text to its function;
// a handler checks its arguments, then acts through the session's legacy host or USB world.
Value Wait(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint64_t Microseconds = Args.Duration(0, "DURATION");
  S.Host().Wait(Microseconds);
  return Value::None();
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
    {"os-claim", "os-claim HC [-> ok|timeout]", OsClaim, true, false, false},
    {"os-release", "os-release HC", OsRelease, false, false, false},
  };
  return Table;
}

} // namespace vp::scenario
