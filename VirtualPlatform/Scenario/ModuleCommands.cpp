// load, start, stop, control, swsmi, sw-answer, update-controllers.
#include "Chipset/Pch.h"
#include "SaveStateAccess.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

namespace {

// INTERIM until the module's entry and lifecycle land: load puts the module
// records back to their load-time values, start does what the start of
// legacy emulation does for the 8042 side.
Value Load(Session &S, const Arguments &Args)
{
  Args.AtMost(0);
  S.Vp().ResetModuleState();
  S.Loaded = true;
  return Value::Status(0);
}

Value Start(Session &, const Arguments &Args)
{
  Args.AtMost(0);
  gSaveState.SmmCpu = vp::SmmCpuProtocol();
  PchEnableKbcTraps();
  PchLowerKbcIrq();
  return Value::Status(0);
}

} // namespace

const std::vector<Command> &ModuleCommands()
{
  static const std::vector<Command> Table = {
    {"load", "load [-> STATUS]", Load, true, false, false},
    {"start", "start [-> STATUS]", Start, true, false, false},
  };
  return Table;
}

const std::vector<Command> &UsbDeviceCommands()
{
  static const std::vector<Command> Table = {};
  return Table;
}

} // namespace vp::scenario
