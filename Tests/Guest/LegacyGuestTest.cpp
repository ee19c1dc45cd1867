// SPDX-License-Identifier: BSD-2-Clause-Patent
// Real-mode legacy programs (PollingGuest.asm, InterruptGuest.asm) talk to
// the module through trapped port accesses under KVM, while a scenario
// types on a USB keyboard.
#include <cmath>
#include <cstring>

#include "GuestFixture.h"
#include "LegacyHost/LegacyHost.h"
#include "VirtualPlatform.h"

namespace {

using vp::guest::Describe;
using vp::guest::StopReason;

// What both guests print once the power-on checks are done: the
// controller's self-test passed, the keyboard's reset answer and its
// identity, an MF2 keyboard's ab 83 with the second byte translated (41),
// as the guests' command byte asks for translation.
constexpr const char *Checks = "self-test 55\nreset fa aa\nid fa ab 41\nready\n";

class LegacyGuestTest : public GuestFixture {
protected:
  void RunChecks()
  {
    StartWithKeyboard();
    const vp::guest::RunResult Result = Runner->RunUntilConsole("ready\n", Second);
    ASSERT_EQ(Result.Reason, StopReason::ConsoleText) << Describe(Result) << "; console: " << Runner->Console();
    EXPECT_EQ(Runner->Console(), Checks);
  }
};

TEST_F(LegacyGuestTest, PollingGuestReadsTypedKeys)
{
  if (const std::string Why = LoadGuest("PollingGuest"); !Why.empty()) {
    GTEST_SKIP() << Why;
  }
  ASSERT_NO_FATAL_FAILURE(RunChecks());
  Play("type K1 \"hello world\" -> delivered\nwait 100ms\n");
  EXPECT_EQ(Runner->Console(), std::string(Checks) + "hello world");
  // The scenario's expectation on the console says the same.
  Play(std::string("console -> \"") + "self-test 55\\nreset fa aa\\nid fa ab 41\\nready\\nhello world\"\n");
  // The guest read every byte itself: the legacy host made no access.
  EXPECT_EQ(S.Host().PortAccesses(), 0u);
  EXPECT_EQ(S.Host().Text(), "");
  EXPECT_EQ(Runner->Counters().IrqsInjected[1], 0u); // its command byte keeps IRQ1 off
}

TEST_F(LegacyGuestTest, InterruptGuestTakesEachKeyWithIrq1)
{
  if (const std::string Why = LoadGuest("InterruptGuest"); !Why.empty()) {
    GTEST_SKIP() << Why;
  }
  ASSERT_NO_FATAL_FAILURE(RunChecks());
  const std::string Typed = "hello";
  Play("type K1 \"" + Typed + "\" -> delivered\nwait 300ms\n");
  EXPECT_EQ(Runner->Console(), std::string(Checks) + Typed);
  const vp::guest::GuestCounters &Counters = Runner->Counters();
  // One make and one break code a key, each its own interrupt.
  EXPECT_EQ(Counters.IrqsInjected[1], 2 * Typed.size());
  EXPECT_GT(Counters.Halts, 0u);
  EXPECT_EQ(S.Host().PortAccesses(), 0u);
}

// Channel 0 in mode 2 at 100 Hz raises IRQ0 at vector 0x50 (the guest's
// ICW2), whose handler counts; virtual time passes in jumps from tick to
// tick while the guest halts.
TEST_F(LegacyGuestTest, InterruptGuestCountsTimerTicks)
{
  if (const std::string Why = LoadGuest("InterruptGuest"); !Why.empty()) {
    GTEST_SKIP() << Why;
  }
  ASSERT_NO_FATAL_FAILURE(RunChecks());
  Play("wait 50ms\n"); // past the tick latched while the guest ran with interrupts off
  const uint64_t Start = S.VirtualMicroseconds();
  const uint64_t Before = Runner->Counters().IrqsInjected[0];
  Play("wait 2s\n");
  const double PeriodMicroseconds = 11932.0 * 1e6 / 1193182.0;
  const double Expected = static_cast<double>(S.VirtualMicroseconds() - Start) / PeriodMicroseconds;
  const uint64_t Ticks = Runner->Counters().IrqsInjected[0] - Before;
  EXPECT_NEAR(static_cast<double>(Ticks), Expected, 1.0);
  uint16_t Counted = 0;
  std::memcpy(&Counted, Runner->Memory(0x500, 2), 2);
  EXPECT_EQ(Counted, Runner->Counters().IrqsInjected[0]);
}

} // namespace
