// SPDX-License-Identifier: BSD-2-Clause-Patent
// A held key repeats its make code at the ticks of the repeat timer: once
// after the typematic delay, then at the typematic interval.
#include "Ps2Bench.h"

namespace {

using Bytes = std::vector<uint8_t>;

class TypematicRepeatTest : public Ps2Bench {
protected:
  // Runs up to Count ticks and returns the tick numbers (1 = the first tick
  // after the call) at which the host read Code; stops when the timer stops.
  std::vector<unsigned> RepeatTicks(unsigned Count, const Bytes &Code)
  {
    std::vector<unsigned> At;
    for (unsigned Number = 1; Number <= Count; ++Number) {
      if (!Tick()) {
        break;
      }
      const Bytes Read = KeyboardBytes();
      if (!Read.empty()) {
        EXPECT_EQ(Read, Code) << "at tick " << Number;
        At.push_back(Number);
      }
    }
    return At;
  }
};

TEST_F(TypematicRepeatTest, HeldKeyRepeatsAfterTheDelayThenAtTheInterval)
{
  Keys(0, {0x04});
  EXPECT_EQ(KeyboardBytes(), Bytes{0x1E});
  EXPECT_EQ(RepeatTimerStarts(), 1u);
  EXPECT_EQ(RepeatTicks(27, {0x1E}), (std::vector<unsigned>{11, 15, 19, 23, 27}));

  Keys(0);
  EXPECT_EQ(KeyboardBytes(), Bytes{0x9E});
  EXPECT_TRUE(Tick());
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u) << "the timer stops at the next tick";
  EXPECT_FALSE(Tick());
  EXPECT_EQ(KeyboardBytes(), Bytes{});
}

TEST_F(TypematicRepeatTest, NewKeyTakesTheRepeatOverAndItsReleaseEndsIt)
{
  Keys(0, {0x04});
  KeyboardBytes();
  EXPECT_EQ(RepeatTicks(5, {0x1E}), std::vector<unsigned>{});

  Keys(0, {0x04, 0x05}); // B while A is held, timer running
  EXPECT_EQ(KeyboardBytes(), Bytes{0x30});
  EXPECT_EQ(RepeatTimerStarts(), 1u) << "a running timer is not started again";
  EXPECT_EQ(RepeatTicks(20, {0x30}), (std::vector<unsigned>{12, 16, 20}));

  Keys(0, {0x04}); // B released, A still held
  EXPECT_EQ(KeyboardBytes(), Bytes{0xB0});
  EXPECT_EQ(RepeatTicks(20, {0x1E}), std::vector<unsigned>{});
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u);

  // Releasing a key other than the repeating one changes nothing.
  Keys(0, {0x04, 0x05});
  Keys(0, {0x05});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x30, 0x9E}));
  EXPECT_EQ(RepeatTimerStarts(), 2u);
  EXPECT_EQ(RepeatTicks(11, {0x30}), std::vector<unsigned>{11});
}

TEST_F(TypematicRepeatTest, PauseAndModifiersNeverRepeat)
{
  Keys(0, {0x48});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xE1, 0x1D, 0x45}));
  EXPECT_EQ(RepeatTicks(30, {}), std::vector<unsigned>{});
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u);
  Keys(0);
  KeyboardBytes();
  Tick(); // the timer kept for the paced break bytes stops

  Keys(0x02);
  EXPECT_EQ(KeyboardBytes(), Bytes{0x2A});
  EXPECT_EQ(RepeatTimerStarts(), 1u) << "only Pause started the timer";
  EXPECT_FALSE(Tick());
}

TEST_F(TypematicRepeatTest, NumLockRepeatsUnflippedNavigationKeysWithoutFakeShift)
{
  Keys(0, {0x53});
  EXPECT_EQ(KeyboardBytes(), Bytes{0x45});
  EXPECT_EQ(RepeatTicks(15, {0x45}), (std::vector<unsigned>{11, 15}));
  EXPECT_EQ(gKbdTranslation.KbdNumLockOn, 1);
  Keys(0);

  Keys(0, {0x4A}); // Home, Num Lock on
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xC5, 0xE0, 0x2A, 0xE0, 0x47}));
  EXPECT_EQ(RepeatTicks(16, {0xE0, 0x47}), (std::vector<unsigned>{12, 16}));
}

TEST_F(TypematicRepeatTest, NewRateAppliesAtTheNextTick)
{
  PresentKeyboard();
  Keys(0, {0x04});
  KeyboardBytes();
  EXPECT_EQ(RepeatTicks(13, {0x1E}), std::vector<unsigned>{11});

  Out(0x60, 0xF3);
  Out(0x60, 0x14); // rate code 20: 7 ticks
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA}));
  // Counted from the repeat at tick 11; the old interval would repeat at 15.
  EXPECT_EQ(RepeatTicks(12, {0x1E}), (std::vector<unsigned>{5, 12}));

  Out(0x60, 0xF3);
  Out(0x60, 0x60); // delay code 3 (15 ticks); rate code 0 stays
  KeyboardBytes();
  Keys(0, {0x04, 0x05});
  EXPECT_EQ(KeyboardBytes(), Bytes{0x30});
  EXPECT_EQ(RepeatTicks(22, {0x30}), (std::vector<unsigned>{15, 22}));
}

TEST_F(TypematicRepeatTest, RepeatWaitsWhileTheHostIsInsideItsKeyboardInterrupt)
{
  Keys(0, {0x04});
  Vp.Pics.Begin(1); // the host's IRQ1 handler runs
  EXPECT_EQ(In(0x60), 0x1E);
  for (int i = 0; i < 11; ++i) {
    Tick();
  }
  EXPECT_EQ(Status() & KbcStatusOutputFull, 0) << "no data byte while IRQ1 is in service";
  EXPECT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 1);
  Vp.Pics.End(1);
  for (int i = 0; i < 4; ++i) {
    Tick();
  }
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x1E, 0x1E}));
}

} // namespace
