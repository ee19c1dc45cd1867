// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pacing and the delivery of held-back bytes with the whole platform: USB
// devices, the host-controller driver's repeat timer and a legacy host whose
// interrupt handler reads port 0x60 once and sends its end-of-interrupt, as
// an OS kernel's does. A byte held back reaches the host within 2 ms of
// becoming due with no further access of the host's; a host that keeps up
// gets the devices' data at their own rates.
#include <gtest/gtest.h>

#include "LegacyHost/LegacyHost.h"
#include "ReportTranslation.h"
#include "Usb/UsbWorld.h"
#include "ScenarioPlay.h"
#include "VirtualPlatform.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcPacingEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Run("tick 16ms\nload -> EFI_SUCCESS\nattach keyboard K1\nattach mouse M1\nstart -> EFI_SUCCESS\n"
        "host-init -> ok\nirq-service on\nforget-input\n");
  }

  void Run(const std::string &Lines)
  {
    const PlayedScenario Played = PlayOn(S, Lines);
    ASSERT_EQ(Played.Status, 0) << Played.Err;
  }

  vp::LegacyHost &Host() { return S.Host(); }

  vp::scenario::Session S;
};

// Keypad Enter is E0 1C: the handler reads E0 and sends EOI; 1C follows a
// byte time later, brought by the repeat timer, before any other access.
TEST_F(KbcPacingEndToEndTest, HandlerThatReadsOnceGetsTheWholeCode)
{
  const uint64_t AccessesBefore = Host().PortAccesses();
  Run("keys K1 kp-enter -> delivered\n");
  ASSERT_EQ(Host().KeyboardBytes(), (Bytes{0xE0, 0x1C}));
  EXPECT_EQ(Host().PortAccesses(), AccessesBefore + 2) << "the handler's two reads, nothing else";
  const uint64_t Gap = Host().KeyboardReadTimes()[1] - Host().KeyboardReadTimes()[0];
  EXPECT_GE(Gap, 1000u) << "a byte time after the read";
  EXPECT_LE(Gap, 3000u) << "within 2 ms of becoming due";

  // Every later key arrives with its own event, none one behind.
  Run("keys K1 -> delivered\nkeys K1 up -> delivered\nkeys K1 -> delivered\n");
  EXPECT_EQ(Host().KeyboardBytes(), (Bytes{0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_EQ(S.Vp().Pics.Master.Isr, 0);

  // Nothing held back and no key repeating: the timer stops at its next tick.
  Run("wait 20ms\n");
  EXPECT_EQ(S.Usb().Hc().ActiveTransfers(0, 127, 0xFF), 0u);
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u);
}

// A key pressed while the host's IRQ1 handler is in service waits; once the
// handler's end-of-interrupt has come, the repeat timer loads it within 2 ms,
// with no access of the host's.
TEST_F(KbcPacingEndToEndTest, ByteHeldByTheInServiceRuleComesAfterTheEoi)
{
  Run("isr 1 on\nkeys K1 a -> delivered\nwait 5ms\n");
  EXPECT_TRUE(Host().KeyboardBytes().empty());
  EXPECT_EQ(S.Usb().Hc().ActiveTransfers(0, 127, 0xFF), 1u) << "the timer runs for the byte held back";
  const uint64_t Eoi = S.Vp().Time.Now();
  const uint64_t AccessesBefore = Host().PortAccesses();
  Run("isr 1 off\nwait 3ms\n");
  ASSERT_EQ(Host().KeyboardBytes(), Bytes{0x1E});
  EXPECT_LE(Host().KeyboardReadTimes()[0] - Eoi, 2000u);
  EXPECT_EQ(Host().PortAccesses(), AccessesBefore + 1) << "the handler's read alone";
}

// Typing at the keyboard's report rate reaches a one-read-per-interrupt host
// as fast as it is typed.
TEST_F(KbcPacingEndToEndTest, TypingReachesTheHostAtItsOwnRate)
{
  const uint64_t Start = S.Vp().Time.Now();
  Run("type K1 \"The quick brown fox, 42!\" -> delivered\n");
  EXPECT_EQ(Host().Text(), "The quick brown fox, 42!");
  const uint64_t Reports = 2 * 24 + 2 * 4; // press and release each, shift around 4 of them
  EXPECT_LE(Host().KeyboardReadTimes().back() - Start, Reports * 10000 + 10000);
}

// A moving mouse's packets at its report rate (every 10 ms), each byte read
// in its own IRQ12: none dropped, none late.
TEST_F(KbcPacingEndToEndTest, MousePacketsKeepTheReportRate)
{
  const uint64_t Start = S.Vp().Time.Now();
  std::string Lines;
  for (int Report = 0; Report < 100; ++Report) {
    Lines += "mouse M1 " + std::to_string(Report % 7 - 3) + " 2\n";
  }
  Run(Lines);
  const Bytes &Got = Host().MouseBytes();
  ASSERT_EQ(Got.size(), 300u);
  for (size_t Index = 0; Index < Got.size(); Index += 3) {
    EXPECT_EQ(Got[Index] & 0x08, 0x08) << "packet " << Index / 3 << " starts its three bytes";
  }
  EXPECT_LE(Host().MouseReadTimes().back() - Start, 100u * 10000 + 10000);
  EXPECT_EQ(Host().InterruptsTaken(12), 300u);
}

// Up Arrow held: each repeat is E0 48, the second byte paced, and the repeats
// keep the typematic interval that host-init's 0xF3 0x20 asked for (30 a
// second) over two seconds: each gap within a tick (16 ms) of it, the
// whole run within a tick of its count.
TEST_F(KbcPacingEndToEndTest, TypematicRepeatKeepsItsRateWithPacedBytes)
{
  Run("keys K1 up -> delivered\nwait 2s\nkeys K1 -> delivered\n");
  const Bytes &Got = Host().KeyboardBytes();
  const std::vector<uint64_t> &At = Host().KeyboardReadTimes();
  ASSERT_GE(Got.size(), 4u);
  std::vector<uint64_t> Repeats;
  for (size_t Index = 0; Index + 1 < Got.size(); Index += 2) {
    if (Got[Index] == 0xE0 && Got[Index + 1] == 0x48) {
      Repeats.push_back(At[Index]);
    }
  }
  const double Interval = 1e6 / 30;
  ASSERT_GE(Repeats.size(), 40u);
  for (size_t Index = 2; Index < Repeats.size(); ++Index) {
    EXPECT_NEAR(static_cast<double>(Repeats[Index] - Repeats[Index - 1]), Interval, 16000.0) << "repeat " << Index;
  }
  EXPECT_NEAR(static_cast<double>(Repeats.back() - Repeats[1]), (Repeats.size() - 2) * Interval, 16000.0);
  EXPECT_EQ(Got.back(), 0xC8);
}

} // namespace
