// SPDX-License-Identifier: BSD-2-Clause-Patent
// A held key repeats its make code after the typematic delay, then at the
// typematic interval, timed by the PM timer: the repeat timer's ticks only
// wake the module up, at whatever period the host-controller driver keeps.
#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class TypematicRepeatTest : public Ps2Fixture {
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

  // Ticks until UntilMs after Since (a time of Vp.Time) and returns the
  // times, in ms after Since, of the ticks at which the host read Code.
  std::vector<double> RepeatTimesMs(uint64_t Since, double UntilMs, const Bytes &Code)
  {
    std::vector<double> At;
    while ((Vp.Time.Now() - Since) / 1000.0 < UntilMs && Tick()) {
      const Bytes Read = KeyboardBytes();
      if (!Read.empty()) {
        EXPECT_EQ(Read, Code);
        At.push_back((Vp.Time.Now() - Since) / 1000.0);
      }
    }
    return At;
  }

  // Each repeat came at its due time or within the tick after it.
  void ExpectRepeatsDue(const std::vector<double> &At, const std::vector<double> &DueMs)
  {
    ASSERT_EQ(At.size(), DueMs.size());
    for (size_t Index = 0; Index < At.size(); ++Index) {
      EXPECT_GE(At[Index], DueMs[Index] - 0.001) << "repeat " << Index + 1 << " early";
      EXPECT_LT(At[Index], DueMs[Index] + TickMicroseconds / 1000.0) << "repeat " << Index + 1 << " late";
    }
  }

  void SetRate(uint8_t Rate)
  {
    Out(0x60, 0xF3);
    Out(0x60, Rate);
    EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA}));
  }
};

// With 16 ms ticks: 500 ms is reached at tick 32, the repeats that follow
// every 91.7 ms at ticks 37, 43 and 49.
TEST_F(TypematicRepeatTest, HeldKeyRepeatsAfterTheDelayThenAtTheInterval)
{
  Keys(0, {0x04});
  EXPECT_EQ(KeyboardBytes(), Bytes{0x1E});
  EXPECT_EQ(RepeatTimerStarts(), 1u);
  EXPECT_EQ(RepeatTicks(49, {0x1E}), (std::vector<unsigned>{32, 37, 43, 49}));

  Keys(0);
  EXPECT_EQ(KeyboardBytes(), Bytes{0x9E});
  EXPECT_TRUE(Tick());
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u) << "the timer stops at the next tick";
  EXPECT_FALSE(Tick());
  EXPECT_EQ(KeyboardBytes(), Bytes{});
}

struct TimingCase {
  uint8_t Rate;   // the byte of 0xF3
  double DelayMs; // what a PS/2 keyboard does with it
  double IntervalMs;
};

// Every repeat comes in [due, due + one tick), due being the delay and then
// one interval after the last was due, so late ticks never slow the rate.
TEST_F(TypematicRepeatTest, RepeatsAreNeverEarlyAndAtMostOneTickLate)
{
  const TimingCase Cases[] = {
    {0x2B, 500, 1000.0 * 22 / 240}, // a keyboard's defaults, 10.9 a second
    {0x00, 250, 1000.0 / 30},       // the fastest
    {0x20, 500, 1000.0 / 30},       // what the platform's own start-up sends
    {0x7F, 1000, 500},              // the slowest
    {0x4C, 750, 100},               // 10 a second
  };
  PresentKeyboard();
  for (uint64_t PeriodMs : {8u, 14u, 16u}) {
    for (const TimingCase &Case : Cases) {
      SCOPED_TRACE(testing::Message() << "period " << PeriodMs << " ms, rate 0x" << std::hex << +Case.Rate);
      TickMicroseconds = PeriodMs * 1000;
      SetRate(Case.Rate);
      Keys(0, {0x04});
      KeyboardBytes();
      const uint64_t Pressed = Vp.Time.Now();
      double DueMs = Case.DelayMs;
      unsigned Repeats = 0;
      while (Vp.Time.Now() - Pressed < 2500000) {
        ASSERT_TRUE(Tick());
        const double AtMs = (Vp.Time.Now() - Pressed) / 1000.0;
        if (KeyboardBytes().empty()) {
          EXPECT_LT(AtMs, DueMs + 0.001) << "repeat " << Repeats + 1 << " missed its tick";
          continue;
        }
        EXPECT_GE(AtMs, DueMs - 0.001) << "repeat " << Repeats + 1 << " early";
        EXPECT_LT(AtMs, DueMs + PeriodMs) << "repeat " << Repeats + 1 << " more than a tick late";
        DueMs += Case.IntervalMs;
        ++Repeats;
      }
      // Over the held 2.5 s the count is what the rate gives.
      EXPECT_NEAR(Repeats, 1 + (2500 - Case.DelayMs) / Case.IntervalMs, 1.0);
      Keys(0);
      KeyboardBytes();
      Tick();
    }
  }
}

// A platform without a PM timer counts ticks of the period the module asks
// for (14 ms): 36 to the first repeat, then every 7th.
TEST_F(TypematicRepeatTest, WithoutAPmTimerTicksAreCounted)
{
  Vp.Pch.PmBaseRegister = 0;
  gPchBaseCache = {};
  TickMicroseconds = 14000;
  Keys(0, {0x04});
  KeyboardBytes();
  EXPECT_EQ(RepeatTicks(50, {0x1E}), (std::vector<unsigned>{36, 43, 50}));
}

TEST_F(TypematicRepeatTest, NewKeyTakesTheRepeatOverAndItsReleaseEndsIt)
{
  Keys(0, {0x04});
  KeyboardBytes();
  EXPECT_EQ(RepeatTicks(5, {0x1E}), std::vector<unsigned>{});

  Keys(0, {0x04, 0x05}); // B while A is held, timer running
  EXPECT_EQ(KeyboardBytes(), Bytes{0x30});
  EXPECT_EQ(RepeatTimerStarts(), 1u) << "a running timer is not started again";
  EXPECT_EQ(RepeatTicks(40, {0x30}), (std::vector<unsigned>{32, 37}));

  Keys(0, {0x04}); // B released, A still held
  EXPECT_EQ(KeyboardBytes(), Bytes{0xB0});
  EXPECT_EQ(RepeatTicks(40, {0x1E}), std::vector<unsigned>{});
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u);

  // Releasing a key other than the repeating one changes nothing.
  Keys(0, {0x04, 0x05});
  Keys(0, {0x05});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x30, 0x9E}));
  EXPECT_EQ(RepeatTimerStarts(), 2u);
  EXPECT_EQ(RepeatTicks(32, {0x30}), std::vector<unsigned>{32});
}

TEST_F(TypematicRepeatTest, PauseAndModifiersNeverRepeat)
{
  Keys(0, {0x48});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
  EXPECT_EQ(RepeatTicks(40, {}), std::vector<unsigned>{});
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
  const double Interval = 1000.0 * 22 / 240;
  uint64_t Pressed = Vp.Time.Now();
  Keys(0, {0x53});
  EXPECT_EQ(KeyboardBytes(), Bytes{0x45});
  ExpectRepeatsDue(RepeatTimesMs(Pressed, 600, {0x45}), {500, 500 + Interval});
  EXPECT_EQ(gKbdTranslation.KbdNumLockOn, 1);
  Keys(0);

  Pressed = Vp.Time.Now();
  Keys(0, {0x4A}); // Home, Num Lock on
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xC5, 0xE0, 0x2A, 0xE0, 0x47}));
  ExpectRepeatsDue(RepeatTimesMs(Pressed, 600, {0xE0, 0x47}), {500, 500 + Interval});
}

TEST_F(TypematicRepeatTest, NewRateAppliesAtTheNextTick)
{
  PresentKeyboard();
  uint64_t Pressed = Vp.Time.Now();
  Keys(0, {0x04});
  KeyboardBytes();
  std::vector<double> At = RepeatTimesMs(Pressed, 520, {0x1E});

  SetRate(0x14); // rate code 20: 5 a second, counted from when the last repeat was due
  const std::vector<double> Later = RepeatTimesMs(Pressed, 920, {0x1E});
  At.insert(At.end(), Later.begin(), Later.end());
  ExpectRepeatsDue(At, {500, 700, 900});

  SetRate(0x60); // delay code 3 (1 s), rate code 0 (30 a second)
  Pressed = Vp.Time.Now();
  Keys(0, {0x04, 0x05});
  EXPECT_EQ(KeyboardBytes(), Bytes{0x30});
  ExpectRepeatsDue(RepeatTimesMs(Pressed, 1050, {0x30}), {1000, 1000 + 1000.0 / 30});
}

TEST_F(TypematicRepeatTest, ResetAndDefaultsGiveTheKeyboardsValuesBack)
{
  PresentKeyboard();
  for (uint8_t Command : {uint8_t{0xFF}, uint8_t{0xF6}, uint8_t{0xF5}}) {
    SCOPED_TRACE(+Command);
    SetRate(0x7F);
    Out(0x60, Command);
    KeyboardBytes();
    EXPECT_EQ(gKbcDevice.TypematicDelay, DefaultTypematicDelay);
    EXPECT_EQ(gKbcDevice.TypematicInterval, DefaultTypematicInterval);
  }
}

TEST_F(TypematicRepeatTest, RepeatWaitsWhileTheHostIsInsideItsKeyboardInterrupt)
{
  Keys(0, {0x04});
  Vp.Pics.Begin(1); // the host's IRQ1 handler runs
  EXPECT_EQ(In(0x60), 0x1E);
  for (int i = 0; i < 32; ++i) {
    Tick();
  }
  EXPECT_EQ(Status() & KbcStatusOutputFull, 0) << "no data byte while IRQ1 is in service";
  EXPECT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 1);
  Vp.Pics.End(1);
  for (int i = 0; i < 5; ++i) {
    Tick();
  }
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x1E, 0x1E}));
}

} // namespace
