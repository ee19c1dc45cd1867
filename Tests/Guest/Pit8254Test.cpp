// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 8254 model on its own, clocked by virtual time: counts as a BIOS or a
// kernel reads them, the latches, channel 2's gate and output on port
// 0x61, and the edges channel 0 puts on IRQ0.
#include <gtest/gtest.h>

#include <vector>

#include "Guest/Pit8254.h"
#include "Guest/SystemPortB.h"
#include "VirtualTime.h"

namespace {

using vp::guest::Pit8254;
using vp::guest::SystemPortB;

uint64_t TicksAt(uint64_t Microseconds)
{
  return Microseconds * Pit8254::ClockHz / 1000000;
}

class Pit8254Test : public ::testing::Test {
protected:
  // Channel Channel in Mode, low then high byte, with Count.
  void Program(unsigned Channel, unsigned Mode, uint16_t Count)
  {
    Pit.Out(0x43, 1, (Channel << 6) | 0x30 | (Mode << 1));
    Pit.Out(static_cast<uint16_t>(0x40 + Channel), 1, Count & 0xFF);
    Pit.Out(static_cast<uint16_t>(0x40 + Channel), 1, Count >> 8);
  }
  uint16_t ReadCount(unsigned Channel)
  {
    const uint16_t Port = static_cast<uint16_t>(0x40 + Channel);
    const uint32_t Low = Pit.In(Port, 1);
    return static_cast<uint16_t>(Low | Pit.In(Port, 1) << 8);
  }
  unsigned RisingEdges() const
  {
    unsigned Rising = 0;
    for (size_t i = 1; i < Levels.size(); ++i) {
      Rising += !Levels[i - 1] && Levels[i];
    }
    return Rising;
  }

  vp::VirtualTime Time;
  std::vector<bool> Levels = {false};
  Pit8254 Pit{Time, [this](bool High) {
                if (High != Levels.back()) {
                  Levels.push_back(High);
                }
              }};
  SystemPortB PortB{Time, Pit};
};

struct CountCase {
  unsigned Mode;
  uint16_t Count;
  uint64_t After; // microseconds
  uint16_t Expected;
};

class Pit8254CountTest : public Pit8254Test, public ::testing::WithParamInterface<CountCase> {};

// Mode 2 counts N..1 once per tick; mode 3 counts down by two through each
// half period; mode 0 counts on through zero.
// clang-format off
const CountCase CountCases[] = {
  {2, 1000, 0, 1000},
  {2, 1000, 100, static_cast<uint16_t>(1000 - TicksAt(100))},
  {2, 1000, 1000, static_cast<uint16_t>(1000 - TicksAt(1000) % 1000)},
  {3, 1000, 100, static_cast<uint16_t>(1000 - 2 * TicksAt(100))},
  {3, 1000, 500, static_cast<uint16_t>(1000 - 2 * (TicksAt(500) % 500))},
  {0, 100, 50, static_cast<uint16_t>(100 - TicksAt(50))},
  {0, 100, 200, static_cast<uint16_t>(100 - TicksAt(200))},
  {2, 0, 10000, static_cast<uint16_t>(65536 - TicksAt(10000))}, // 0 is 65536
};
// clang-format on

TEST_P(Pit8254CountTest, CountsFromVirtualTime)
{
  const CountCase &Case = GetParam();
  Program(0, Case.Mode, Case.Count);
  Time.Advance(Case.After);
  EXPECT_EQ(ReadCount(0), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, Pit8254CountTest, ::testing::ValuesIn(CountCases));

// A latched count stays what it was until both bytes are read; the latch
// of a read-back does the same and its status byte says output, access,
// mode.
TEST_F(Pit8254Test, LatchesHoldTheirCount)
{
  Program(0, 2, 50000);
  Time.Advance(1000);
  Pit.Out(0x43, 1, 0x00); // latch channel 0
  const uint16_t AtLatch = static_cast<uint16_t>(50000 - TicksAt(1000));
  Time.Advance(1000);
  EXPECT_EQ(ReadCount(0), AtLatch);
  EXPECT_EQ(ReadCount(0), static_cast<uint16_t>(50000 - TicksAt(2000)));
  Pit.Out(0x43, 1, 0xC2); // read-back of channel 0: count and status
  Time.Advance(1000);
  EXPECT_EQ(Pit.In(0x40, 1), 0x80 | 0x30 | (2 << 1)); // output high, low/high bytes, mode 2
  EXPECT_EQ(ReadCount(0), static_cast<uint16_t>(50000 - TicksAt(2000)));
}

// Channel 2 counts only while port 0x61's bit 0 opens its gate; bit 5
// shows its output, high at the terminal count in mode 0.
TEST_F(Pit8254Test, Channel2GateAndOutputOnPortB)
{
  Program(2, 0, 1193); // a millisecond
  Time.Advance(5000);
  EXPECT_EQ(PortB.In(0x61, 1) & 0x20, 0u) << "counted with its gate closed";
  EXPECT_EQ(ReadCount(2), 1193);
  PortB.Out(0x61, 1, 0x01);
  Time.Advance(900);
  EXPECT_EQ(PortB.In(0x61, 1) & 0x21, 0x01u);
  Time.Advance(200);
  EXPECT_EQ(PortB.In(0x61, 1) & 0x21, 0x21u);
}

// Port 0x61's bit 4 changes every refresh period.
TEST_F(Pit8254Test, RefreshBitToggles)
{
  const uint32_t First = PortB.In(0x61, 1) & 0x10;
  Time.Advance(16);
  EXPECT_NE(PortB.In(0x61, 1) & 0x10, First);
  Time.Advance(15);
  EXPECT_EQ(PortB.In(0x61, 1) & 0x10, First);
}

struct EdgeCase {
  unsigned Mode;
  uint16_t Count;
  uint64_t Duration; // microseconds
  unsigned Rising;   // edges on IRQ0
};

class Pit8254EdgeTest : public Pit8254Test, public ::testing::WithParamInterface<EdgeCase> {};

// Modes 2 and 3 give one rising edge a period, at its end (mode 2 after
// its one-tick low pulse); mode 0 one at its terminal count, whatever
// comes after.
// clang-format off
const EdgeCase EdgeCases[] = {
  {2, 11932, 1000000, static_cast<unsigned>(TicksAt(1000000) / 11932)},
  {3, 11932, 1000000, static_cast<unsigned>(TicksAt(1000000) / 11932)},
  {2, 2, 1000, static_cast<unsigned>(TicksAt(1000) / 2)},
  {0, 1193, 10000, 1},
  {0, 1193, 500, 0},
};
// clang-format on

TEST_P(Pit8254EdgeTest, DrivesIrq0)
{
  const EdgeCase &Case = GetParam();
  Program(0, Case.Mode, Case.Count);
  Levels = {Pit.Output(0)}; // from the output the control word set
  Time.Advance(Case.Duration);
  EXPECT_EQ(RisingEdges(), Case.Rising);
}

INSTANTIATE_TEST_SUITE_P(Modes, Pit8254EdgeTest, ::testing::ValuesIn(EdgeCases));

// Mode 3's output is high for the first half of each period.
TEST_F(Pit8254Test, SquareWaveHalves)
{
  Program(0, 3, 1000);
  Time.Advance(400); // 477 ticks: first half
  EXPECT_TRUE(Pit.Output(0));
  Time.Advance(200); // 715 ticks: second half
  EXPECT_FALSE(Pit.Output(0));
  Time.Advance(300); // 1073 ticks: the next period's first half
  EXPECT_TRUE(Pit.Output(0));
}

} // namespace
