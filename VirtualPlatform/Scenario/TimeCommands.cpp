// wait, and the operating system's claim and release of a controller.
#include "LegacyHost/LegacyHost.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/ScenarioSession.h"

namespace vp::scenario {

namespace {

Value Wait(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  uint64_t Microseconds = 0;
  try {
    Microseconds = ParseDuration(Args.At(0, "DURATION"));
  } catch (const UsageError &Error) {
    Args.Fail(Error.what());
  }
  S.Host().Wait(Microseconds);
  return Value::None();
}

} // namespace

const std::vector<Command> &TimeCommands()
{
  static const std::vector<Command> Table = {
    {"wait", "wait DURATION", Wait, false, false, false},
  };
  return Table;
}

} // namespace vp::scenario
