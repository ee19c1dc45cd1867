// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/Pit8254.h"

#include <algorithm>

namespace vp::guest {

namespace {

constexpr uint16_t ControlPort = 0x43;
constexpr uint64_t MicrosecondsPerSecond = 1000000;

uint64_t TickAt(uint64_t Microseconds)
{
  return static_cast<uint64_t>(static_cast<unsigned __int128>(Microseconds) * Pit8254::ClockHz / MicrosecondsPerSecond);
}

// The first microsecond at which the clock has made Tick ticks.
uint64_t MicrosecondOf(uint64_t Tick)
{
  const unsigned __int128 Scaled = static_cast<unsigned __int128>(Tick) * MicrosecondsPerSecond;
  return static_cast<uint64_t>((Scaled + Pit8254::ClockHz - 1) / Pit8254::ClockHz);
}

// Modes 2 and 3 need a period of two ticks at least.
uint64_t Period(uint32_t Reload)
{
  return std::max<uint64_t>(Reload, 2);
}

bool PeriodicMode(uint8_t Mode)
{
  return Mode == 2 || Mode == 3;
}

// The output Elapsed ticks after the count was loaded.
bool OutputAfter(uint8_t Mode, uint32_t N, uint64_t Elapsed)
{
  switch (Mode) {
    case 0:
    case 1: return Elapsed >= N; // high at the terminal count, until the next write
    case 2: return Elapsed % Period(N) != Period(N) - 1;
    case 3: return Elapsed % Period(N) < (Period(N) + 1) / 2;
    default: return Elapsed != N; // 4 and 5: one tick low at the terminal count
  }
}

// The next change of the output after Elapsed ticks: when, and to what.
bool ChangeAfter(uint8_t Mode, uint32_t N, uint64_t Elapsed, uint64_t &At, bool &Level)
{
  const uint64_t P = Period(N);
  const uint64_t Phase = Elapsed % P;
  switch (Mode) {
    case 0:
    case 1:
      At = N;
      Level = true;
      return Elapsed < N;
    case 2:
      Level = Phase == P - 1;
      At = Level ? Elapsed + 1 : Elapsed + (P - 1 - Phase);
      return true;
    case 3: {
      const uint64_t High = (P + 1) / 2;
      Level = Phase >= High;
      At = Level ? Elapsed + (P - Phase) : Elapsed + (High - Phase);
      return true;
    }
    default:
      Level = Elapsed == N;
      At = Level ? N + 1 : N;
      return Elapsed <= N;
  }
}

} // namespace

Pit8254::Pit8254(VirtualTime &Clock, std::function<void(bool High)> Out) : Time(Clock), Out0(std::move(Out))
{
  Channels[2].Gate = false; // port 0x61 comes up clear
}

Pit8254::~Pit8254()
{
  Time.Cancel(Pending);
}

uint64_t Pit8254::Ticks() const
{
  return TickAt(Time.Now());
}

uint64_t Pit8254::Elapsed(const Channel &C) const
{
  return C.Accumulated + (C.Running ? Ticks() - C.StartTick : 0);
}

bool Pit8254::OutputOf(const Channel &C) const
{
  if (!C.Loaded || !C.Running) {
    return C.HeldOutput;
  }
  return OutputAfter(C.Mode, C.Reload, Elapsed(C));
}

bool Pit8254::Output(unsigned Channel) const
{
  return OutputOf(Channels[Channel]);
}

// Mode 3 counts down by two in each half period.
uint16_t Pit8254::Count(const Channel &C) const
{
  if (!C.Loaded) {
    return 0;
  }
  const uint64_t E = Elapsed(C);
  const uint64_t N = C.Reload;
  switch (C.Mode) {
    case 2: return static_cast<uint16_t>(Period(N) - E % Period(N));
    case 3: {
      const uint64_t P = Period(N);
      const uint64_t High = (P + 1) / 2;
      const uint64_t Phase = E % P;
      const uint64_t Into = Phase < High ? Phase : Phase - High;
      return static_cast<uint16_t>((P & ~uint64_t{1}) - 2 * Into);
    }
    default: return static_cast<uint16_t>(N - E); // counts on through zero
  }
}

uint8_t Pit8254::StatusOf(const Channel &C) const
{
  return static_cast<uint8_t>((OutputOf(C) ? 0x80 : 0) | (C.NullCount ? 0x40 : 0) | (C.Access << 4) | (C.Mode << 1));
}

uint32_t Pit8254::In(uint16_t Port, unsigned Width)
{
  uint32_t Value = 0;
  for (unsigned i = 0; i < Width; ++i) {
    const uint16_t Each = static_cast<uint16_t>(Port + i);
    const bool Data = Each >= FirstPort && Each < ControlPort;
    const uint8_t Byte = Data ? ReadData(Channels[Each - FirstPort]) : 0xFF;
    Value |= static_cast<uint32_t>(Byte) << (8 * i);
  }
  return Value;
}

void Pit8254::Out(uint16_t Port, unsigned Width, uint32_t Value)
{
  for (unsigned i = 0; i < Width; ++i) {
    const uint16_t Each = static_cast<uint16_t>(Port + i);
    const uint8_t Byte = static_cast<uint8_t>(Value >> (8 * i));
    if (Each == ControlPort) {
      WriteControl(Byte);
    } else if (Each >= FirstPort && Each < ControlPort) {
      WriteData(Channels[Each - FirstPort], Byte);
    }
  }
  Rearm();
}

uint8_t Pit8254::ReadData(Channel &C)
{
  if (C.StatusLatched) {
    C.StatusLatched = false;
    return C.Status;
  }
  const uint16_t Value = C.CountLatched ? C.Latched : Count(C);
  uint8_t Byte = 0;
  bool Done = true;
  switch (C.Access) {
    case 1: Byte = static_cast<uint8_t>(Value); break;
    case 2: Byte = static_cast<uint8_t>(Value >> 8); break;
    default:
      Byte = static_cast<uint8_t>(C.ReadHigh ? Value >> 8 : Value);
      Done = C.ReadHigh;
      C.ReadHigh = !C.ReadHigh;
      break;
  }
  if (Done) {
    C.CountLatched = false;
  }
  return Byte;
}

void Pit8254::WriteData(Channel &C, uint8_t Value)
{
  switch (C.Access) {
    case 1: Load(C, Value); return;
    case 2: Load(C, static_cast<uint32_t>(Value) << 8); return;
    default:
      if (!C.WriteHigh) {
        C.LowByte = Value;
        C.WriteHigh = true;
        return;
      }
      C.WriteHigh = false;
      Load(C, C.LowByte | static_cast<uint32_t>(Value) << 8);
      return;
  }
}

void Pit8254::Load(Channel &C, uint32_t Count)
{
  C.Reload = Count == 0 ? 0x10000 : Count;
  C.Loaded = true;
  C.NullCount = false;
  C.Accumulated = 0;
  C.StartTick = Ticks();
  C.Running = C.Gate;
  C.HeldOutput = C.Mode != 0 && C.Mode != 1;
}

void Pit8254::WriteControl(uint8_t Value)
{
  const unsigned Select = Value >> 6;
  if (Select == 3) { // read-back: bit 5 clear latches counts, bit 4 clear latches status
    for (unsigned Index = 0; Index < 3; ++Index) {
      Channel &C = Channels[Index];
      if ((Value & (0x02 << Index)) == 0) {
        continue;
      }
      if ((Value & 0x20) == 0 && !C.CountLatched) {
        C.CountLatched = true;
        C.Latched = Count(C);
      }
      if ((Value & 0x10) == 0 && !C.StatusLatched) {
        C.StatusLatched = true;
        C.Status = StatusOf(C);
      }
    }
    return;
  }
  Channel &C = Channels[Select];
  const uint8_t Access = (Value >> 4) & 0x03;
  if (Access == 0) { // counter latch
    if (!C.CountLatched) {
      C.CountLatched = true;
      C.Latched = Count(C);
    }
    return;
  }
  const uint8_t Mode = (Value >> 1) & 0x07;
  const bool Gate = C.Gate; // the gate is an input, not programmed
  C = Channel{};
  C.Gate = Gate;
  C.Access = Access;
  C.Mode = Mode > 5 ? Mode - 4 : Mode; // 6 and 7 are 2 and 3
  C.HeldOutput = C.Mode != 0;
}

void Pit8254::SetGate(unsigned Index, bool High)
{
  Channel &C = Channels[Index];
  if (C.Gate == High) {
    return;
  }
  C.Gate = High;
  if (C.Loaded) {
    if (!High) { // counting stops; modes 2 and 3 drive their output high meanwhile
      C.HeldOutput = PeriodicMode(C.Mode) || OutputOf(C);
      C.Accumulated = Elapsed(C);
      C.Running = false;
    } else {
      if (PeriodicMode(C.Mode)) {
        C.Accumulated = 0; // a rising gate starts a new period
      }
      C.StartTick = Ticks();
      C.Running = true;
    }
  }
  if (Index == 0) {
    Rearm();
  }
}

void Pit8254::Rearm()
{
  Time.Cancel(Pending);
  Pending = 0;
  const Channel &C = Channels[0];
  Out0(OutputOf(C));
  if (!C.Loaded || !C.Running) {
    return;
  }
  Schedule(Elapsed(C));
}

// Each change is driven as scheduled, in order, even where two fall into
// one microsecond (mode 2's one-tick low pulse): IRQ0 sees every edge.
void Pit8254::Schedule(uint64_t AfterElapsed)
{
  const Channel &C = Channels[0];
  uint64_t At = 0;
  bool Level = false;
  if (!ChangeAfter(C.Mode, C.Reload, AfterElapsed, At, Level)) {
    return;
  }
  const uint64_t Tick = C.StartTick + (At - C.Accumulated);
  Pending = Time.ScheduleAt(MicrosecondOf(Tick), [this, At, Level] {
    Pending = 0;
    Out0(Level);
    Schedule(At);
  });
}

} // namespace vp::guest
