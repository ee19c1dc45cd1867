// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform before `load`: processors, setup options, the platform
// policy's configuration block and controllers, the repeat-timer period,
// the bound on an SMI; and what may change at any time: the host-controller
// driver's care with BAR0, the save state's I/O records.
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/ScenarioSession.h"
#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

namespace {

constexpr uint64_t MaxCpus = 64;
constexpr size_t MaxAllowedIds = 10;
constexpr size_t MaxOptionLength = 40;
constexpr uint64_t MaxTickMicroseconds = 1000000;   // longer than the module's 62-byte buffer holds
constexpr uint64_t MinSmiLimitMicroseconds = 10000; // over ten times the slowest SMI of the test suite

Value Cpus(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint64_t Count = Args.Number(0, MaxCpus, "N");
  // Number takes only an upper limit, so zero needs its own test.
  if (Count == 0) {
    Args.Fail("N must be 1 or more");
  }
  S.Vp().SetCpuCount(static_cast<unsigned>(Count));
  return Value::None();
}

Value Setup(Session &S, const Arguments &Args)
{
  Args.AtMost(2);
  const std::string Name = Args.At(0, "NAME").Text;
  if (Name.empty() || Name.size() > MaxOptionLength) {
    Args.Fail("NAME must have 1 to " + std::to_string(MaxOptionLength) + " characters");
  }
  // A name alone removes the option. An empty quoted VALUE still counts as a second argument, so
  // it sets the option to an empty text instead.
  if (Args.Count() == 1) {
    S.Vp().Setup.Remove(Name);
    return Value::None();
  }
  const std::string &Text = Args.At(1, "VALUE").Text;
  if (Text.size() > MaxOptionLength) {
    Args.Fail("VALUE has more than " + std::to_string(MaxOptionLength) + " characters");
  }
  for (char C : Text) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed and would pass
    // as ASCII.
    if (static_cast<unsigned char>(C) >= 0x80) {
      Args.Fail("VALUE must be ASCII");
    }
  }
  S.Vp().Setup.Set(Name, Text);
  return Value::None();
}

Value NoSetup(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  S.Vp().Setup.Present = false;
  return Value::None();
}

Value Allow(Session &S, const Arguments &Args)
{
  Args.AtMost(MaxAllowedIds);
  // The list is complete before it is handed over and replaces the policy's list as a whole;
  // "allow" without an ID sets an empty one.
  std::vector<uint32_t> Ids;
  for (size_t i = 0; i < Args.Count(); ++i) {
    Ids.push_back(static_cast<uint32_t>(Args.Number(i, 0xFFFFFFFF, "ID")));
  }
  S.Vp().Policy.SetAllowedDeviceIds(Ids);
  return Value::None();
}

Value PolicyIds(Session &S, const Arguments &Args)
{
  Args.AtMost(3);
  const uint32_t A0 = static_cast<uint32_t>(Args.Number(0, 0xFFFFFFFF, "A0"));
  const uint32_t A1 = static_cast<uint32_t>(Args.Number(1, 0xFFFFFFFF, "A1"));
  const uint32_t B = static_cast<uint32_t>(Args.Number(2, 0xFFFFFFFF, "B"));
  S.Vp().Policy.SetPolicyIds(A0, A1, B);
  return Value::None();
}

Value Controllers(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint64_t Count = Args.Number(0, 2, "N");
  if (Count == 0) {
    Args.Fail("N must be 1 or 2");
  }
  // This command only records a number, so it is refused once the controllers have been created.
  if (S.UsbExists()) {
    Args.Fail("the controllers are on the platform already (controllers belongs before the first attach)");
  }
  S.Controllers = static_cast<unsigned>(Count);
  return Value::None();
}

Value Tick(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint64_t Period = Args.Duration(0, "PERIOD");
  // The limit itself is allowed: 1000000 microseconds pass, 1000001 do not.
  if (Period == 0 || Period > MaxTickMicroseconds) {
    Args.Fail("PERIOD must be 1us to 1s");
  }
  // Kept in the session even when the USB side exists; in that case the running timer is given the
  // new period as well.
  S.TickMicroseconds = Period;
  if (S.UsbExists()) {
    S.Usb().SetPseudoPeriod(Period);
  }
  return Value::None();
}

// The bound on one SMI, in the processor time of the simulator (SmiWatchdog.h);
// off: none.
Value SmiLimit(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint64_t Limit = Args.Is(0, "off") ? 0 : Args.Duration(0, "DURATION|off");
  if (Limit < MinSmiLimitMicroseconds && !Args.Is(0, "off")) {
    Args.Fail("DURATION must be 10ms or more (off: no bound)");
  }
  S.Vp().Smm.SmiLimit = Limit;
  return Value::None();
}

// From now on the host-controller driver records BAR0 at a start as it
// finds it, even in memory or SMRAM (HostControllerDriver::RecordsBar0AsFound).
Value CarelessDriver(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  S.Usb().Hc().RecordsBar0AsFound = true;
  return Value::None();
}

// Off: the processors' save states keep no I/O record (Processors::
// NoIoRecord), as on platforms whose processors or emulators save none; the
// module must then find the trapping processor another way.
Value IoRecords(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  S.Vp().Cpus.NoIoRecord = !Args.OnOff(0);
  return Value::None();
}

} // namespace

const std::vector<Command> &PlatformSetupCommands()
{
  static const std::vector<Command> Table = {
    {"cpus", "cpus N", Cpus, false, true, false},
    {"setup", "setup NAME [VALUE]", Setup, false, true, false},
    {"nosetup", "nosetup", NoSetup, false, true, false},
    {"allow", "allow ID...", Allow, false, true, false},
    {"policy-ids", "policy-ids A0 A1 B", PolicyIds, false, true, false},
    {"controllers", "controllers N", Controllers, false, true, false},
    {"tick", "tick PERIOD", Tick, false, true, false},
    {"smi-limit", "smi-limit DURATION|off", SmiLimit, false, true, false},
    {"careless-driver", "careless-driver", CarelessDriver, false, false, false},
    {"io-records", "io-records on|off", IoRecords, false, false, false},
  };
  return Table;
}

} // namespace vp::scenario
