// SPDX-License-Identifier: BSD-2-Clause-Patent
// The repeat timer on the virtual platform: one pseudo transfer to device
// 127, endpoint 0xFF, on the first host controller's EFI_USB2_HC_PROTOCOL,
// ended and submitted afresh at every tick while a key repeats, gone at the
// tick after the last repeat. A held key's repeats come at the first tick
// at or after the times the typematic delay and interval give, whatever
// the pseudo period is.
#include "UsbDeviceFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RepeatTimerFixture : public UsbDeviceFixture {
protected:
  uint64_t Period() { return World.Hc().PseudoPeriodMicroseconds; }

  // Every call of the pseudo transfer from call From on carries the same
  // values; starts and cancels alternate, each tick's pair at one instant.
  // Returns the number of starts.
  unsigned CheckPseudoCalls(size_t From)
  {
    const std::vector<vp::TransferCall> Calls = TransferCalls(true, From);
    unsigned Starts = 0;
    for (size_t Index = 0; Index < Calls.size(); ++Index) {
      const vp::TransferCall &Call = Calls[Index];
      EXPECT_EQ(Call.Controller, 0u);
      EXPECT_EQ(Call.DeviceAddress, 127);
      EXPECT_EQ(Call.Endpoint, 0xFF);
      EXPECT_EQ(Call.DeviceSpeed, EFI_USB_SPEED_HIGH);
      EXPECT_EQ(Call.MaximumPacketLength, 8u);
      EXPECT_EQ(Call.DataToggle, 0);
      EXPECT_EQ(Call.PollingInterval, 14u);
      EXPECT_EQ(Call.DataLength, 8u);
      EXPECT_FALSE(Call.Translator);
      EXPECT_EQ(Call.Callback, &RepeatTimerTick);
      EXPECT_EQ(Call.Context, nullptr);
      EXPECT_EQ(Call.Status, EFI_SUCCESS);
      EXPECT_EQ(Call.IsNewTransfer, Index % 2 == 0) << "call " << Index;
      if (Index % 2 == 1 && Index + 1 < Calls.size()) {
        EXPECT_EQ(Calls[Index + 1].Time, Call.Time) << "re-armed within the tick";
      }
      Starts += Call.IsNewTransfer ? 1 : 0;
    }
    return Starts;
  }
};

class RepeatTimerEndToEndTestPeriod : public RepeatTimerFixture, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(RepeatTimerEndToEndTestPeriod, HeldKeyRepeatsAtTheKeyboardsTimesWhateverThePeriod)
{
  const uint64_t Period = GetParam();
  World.SetPseudoPeriod(Period);
  World.AttachKeyboard("k");
  ASSERT_EQ(Start(), EFI_SUCCESS);
  const size_t From = CallCount();
  ASSERT_TRUE(World.Keys("k", 0, {0x04}));
  const uint64_t Pressed = Vp.Time.Now();
  EXPECT_EQ(Drain(), Bytes{0x1E});
  EXPECT_EQ(gTypematic.RepeatTickCount, 1u);

  // 500 ms, then every 22/240 s: the first four are due by 800 ms.
  const unsigned Ticks = 800000 / Period;
  std::vector<uint64_t> RepeatedAt;
  for (unsigned Tick = 1; Tick <= Ticks; ++Tick) {
    Vp.Time.Advance(Period);
    const Bytes Read = Drain();
    if (!Read.empty()) {
      EXPECT_EQ(Read, Bytes{0x1E}) << "tick " << Tick;
      RepeatedAt.push_back(Vp.Time.Now() - Pressed);
    }
  }
  ASSERT_EQ(RepeatedAt.size(), 4u);
  for (size_t Index = 0; Index < RepeatedAt.size(); ++Index) {
    const double Due = 500000 + Index * (1e6 * 22 / 240);
    EXPECT_GE(RepeatedAt[Index], Due) << "repeat " << Index + 1;
    EXPECT_LT(RepeatedAt[Index], Due + Period) << "repeat " << Index + 1;
  }
  EXPECT_EQ(gTypematic.RepeatTickCount, Ticks + 1);
  EXPECT_EQ(RepeatTransfers(), 1u);

  ASSERT_TRUE(World.Keys("k", 0, {}));
  EXPECT_EQ(Drain(), Bytes{0x9E});
  Vp.Time.Advance(GetParam());
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u) << "stopped at the tick after the release";
  EXPECT_EQ(RepeatTransfers(), 0u);
  const size_t Stopped = CallCount();
  Vp.Time.Advance(10 * GetParam());
  EXPECT_EQ(CallCount(), Stopped);
  EXPECT_GE(CheckPseudoCalls(From), Ticks + 1);
  EXPECT_EQ(World.Storm(), "no");
}

INSTANTIATE_TEST_SUITE_P(Periods, RepeatTimerEndToEndTestPeriod, ::testing::Values(16000u, 8000u, 5000u));

class RepeatTimerEndToEndTest : public RepeatTimerFixture {};

// Keys pressed on two keyboards on two controllers: still one pseudo
// transfer, on the first controller.
TEST_F(RepeatTimerEndToEndTest, OnePseudoTransferWhateverTheKeysAndKeyboards)
{
  World.AttachKeyboard("k0", 0);
  World.AttachKeyboard("k1", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  const size_t From = CallCount();
  const struct {
    const char *Keyboard;
    std::vector<uint8_t> Keys;
    // clang-format off
  } Presses[] = {
    {"k0", {0x04}}, {"k0", {0x04, 0x05}}, {"k1", {0x06}}, {"k0", {0x04, 0x05, 0x07}}, {"k1", {0x06, 0x08}},
  };
  // clang-format on
  for (const auto &Press : Presses) {
    ASSERT_TRUE(World.Keys(Press.Keyboard, 0, Press.Keys));
    Vp.Time.Advance(3 * Period());
    EXPECT_EQ(RepeatTransfers(0), 1u);
    EXPECT_EQ(RepeatTransfers(1), 0u);
  }
  const UINT32 Ticks = gTypematic.RepeatTickCount - 1;
  EXPECT_EQ(CheckPseudoCalls(From), Ticks + 1) << "one start at the first press, one per tick";

  ASSERT_TRUE(World.Keys("k1", 0, {})); // the repeating key is released
  Vp.Time.Advance(Period());
  EXPECT_EQ(RepeatTransfers(0), 0u);
  EXPECT_FALSE(TransferCalls(true).back().IsNewTransfer);
}

// Pause takes the repeat over and stops the timer at the next tick; a
// modifier alone never starts it.
TEST_F(RepeatTimerEndToEndTest, NothingRepeatsPauseOrAModifier)
{
  World.AttachKeyboard("k");
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_TRUE(World.Keys("k", 0x02, {}));
  Vp.Time.Advance(20 * Period());
  EXPECT_EQ(Drain(), Bytes{0x2A});
  EXPECT_TRUE(TransferCalls(true).empty());

  ASSERT_TRUE(World.Keys("k", 0x02, {0x48}));
  EXPECT_EQ(RepeatTransfers(), 1u);
  Vp.Time.Advance(20 * Period());
  EXPECT_EQ(Drain(), (Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
  EXPECT_EQ(RepeatTransfers(), 0u);
  size_t UsualPeriod = 0; // the short period delivered the paced bytes
  for (const vp::TransferCall &Call : TransferCalls(true)) {
    UsualPeriod += Call.PollingInterval == 14 ? 1 : 0;
  }
  EXPECT_EQ(UsualPeriod, 2u) << "one start, one cancel";
}

} // namespace
