// SPDX-License-Identifier: BSD-2-Clause-Patent
// poke: physical memory and platform I/O registers set by hand, without
// trapping.
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

namespace {

void PokeMemory(Session &S, const Arguments &Args, unsigned Width)
{
  const uint64_t Address = Args.Address(S, 1, Width);
  const uint64_t Data = Args.Number(2, Width == 1 ? 0xFF : 0xFFFF, "V");
  S.Vp().MmioWrite(Address, Width, static_cast<uint32_t>(Data)); // normal RAM too; SMRAM takes no write
}

Value Poke(Session &S, const Arguments &Args)
{
  Args.AtMost(3);
  if (Args.Is(0, "mem8")) {
    PokeMemory(S, Args, 1);
  } else if (Args.Is(0, "mem16")) {
    PokeMemory(S, Args, 2);
  } else if (Args.Is(0, "port8")) {
    const uint16_t Port = static_cast<uint16_t>(Args.Number(1, 0xFFFF, "PORT"));
    S.Vp().IoWrite(Port, 1, static_cast<uint32_t>(Args.Number(2, 0xFF, "V")));
  } else {
    // With no target word, At throws "missing mem8|mem16|port8" before this message is built.
    Args.Fail("unknown target '" + Spell(Args.At(0, "mem8|mem16|port8")) + "' (mem8, mem16, port8)");
  }
  return Value::None();
}

} // namespace

const std::vector<Command> &PokeCommands()
{
  static const std::vector<Command> Table = {
    {"poke", "poke mem8|mem16 ADDR V, poke port8 PORT V", Poke, false, false, false},
  };
  return Table;
}

} // namespace vp::scenario
