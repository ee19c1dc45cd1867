// The platform before `load`: processors, setup options, the platform
// policy's configuration block and controllers, the repeat-timer period.
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

namespace {

constexpr uint64_t MaxCpus = 64;
constexpr size_t MaxAllowedIds = 10;
constexpr size_t MaxOptionLength = 30;          // a 62-byte CHAR16 buffer holds 30 characters and the NUL

Value Cpus(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const uint64_t Count = Args.Number(0, MaxCpus, "N");
  if (Count == 0) {
    Args.Fail("N must be 1 or more");
  }
  S.Setup.Cpus = static_cast<unsigned>(Count);
  S.Vp().SetCpuCount(S.Setup.Cpus);
  return Value::None();
}

} // namespace

const std::vector<Command> &PlatformSetupCommands()
{
  static const std::vector<Command> Table = {
    {"cpus", "cpus N", Cpus, false, true, false},
  };
  return Table;
}

} // namespace vp::scenario
