// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/SignalTrace.h"

#include <algorithm>

namespace vp::recording {

// Records value changes of declared signals on a nanosecond clock that moves only in MoveTo. Add
// hands out the index that Set and Pulse take. Set stamps a change with the current step's time,
// and the next MoveTo records the falling edges of pulses.
unsigned SignalTrace::Add(std::string Scope, std::string Name, unsigned Width)
{
  Declared.push_back({std::move(Scope), std::move(Name), Width});
  Values.push_back(0);
  return static_cast<unsigned>(Declared.size() - 1);
}

void SignalTrace::MoveTo(uint64_t Nanoseconds)
{
  // After a step at 5 µs (5000 ns), another at 5 µs lands at 5001 ns; the very first step may stay
  // at 0.
  const uint64_t Next = Started ? std::max(Nanoseconds, Last + 1) : Nanoseconds;
  Started = true;
  for (unsigned Each : Pulsing) {
    Values[Each] = 0;
    // Uses the old Last, so a pulse lasts 1 ns even when the next step is far away.
    Recorded.push_back({Last + 1, Each, 0});
  }
  Pulsing.clear();
  Last = Next;
}

void SignalTrace::Step(uint64_t Microseconds)
{
  MoveTo(Microseconds * 1000);
}

void SignalTrace::Set(unsigned Signal, uint32_t Value)
{
  const uint32_t Masked = Declared[Signal].Width >= 32 ? Value : Value & ((1u << Declared[Signal].Width) - 1);
  if (Values[Signal] == Masked) {
    return;
  }
  Values[Signal] = Masked;
  Recorded.push_back({Last, Signal, Masked});
}

void SignalTrace::Pulse(unsigned Signal)
{
  if (std::find(Pulsing.begin(), Pulsing.end(), Signal) != Pulsing.end()) {
    return;
  }
  Set(Signal, 1);
  Pulsing.push_back(Signal);
}

void SignalTrace::End(uint64_t Microseconds)
{
  MoveTo(std::max(Microseconds * 1000, Last + 1));
}

} // namespace vp::recording
