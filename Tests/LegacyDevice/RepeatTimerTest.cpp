// SPDX-License-Identifier: BSD-2-Clause-Patent
// The repeat timer's start and tick against a host controller that answers
// as told: every tick is counted whatever its result, the pseudo transfer is
// re-armed only while a key can repeat, and a failed host-controller call,
// or no host controller at all, leaves the timer stopped (count 0) so that
// the next key press starts it again.
#include "ByCaseName.h"
#include "FakeUsbKeyboard.h"
#include "KbcFixture.h"

namespace {

struct TickCase {
  const char *Name;
  bool HostController;
  EFI_STATUS CancelStatus;
  EFI_STATUS StartStatus;
  uint8_t RepeatUsage;
  UINT32 Result;     // the Result the driver reports with the tick
  UINT32 CountAfter; // RepeatTickCount after the tick, from 2
  unsigned Cancels;
  unsigned Starts;
  EFI_STATUS Status;
};

std::ostream &operator<<(std::ostream &Out, const TickCase &Case) { return Out << Case.Name; }

const TickCase TickCases[] = {
  {"HeldKeyReArms", true, EFI_SUCCESS, EFI_SUCCESS, 0x04, EFI_USB_NOERROR, 3, 1, 1, EFI_SUCCESS},
  {"ErrorResultIsATickAllTheSame", true, EFI_SUCCESS, EFI_SUCCESS, 0x04, EFI_USB_ERR_TIMEOUT, 3, 1, 1, EFI_SUCCESS},
  {"NothingToRepeatStops", true, EFI_SUCCESS, EFI_SUCCESS, 0x00, EFI_USB_NOERROR, 0, 1, 0, EFI_SUCCESS},
  {"PauseStops", true, EFI_SUCCESS, EFI_SUCCESS, 0x48, EFI_USB_NOERROR, 0, 1, 0, EFI_SUCCESS},
  {"FailedCancelStopsWhateverRepeats", true, EFI_NOT_FOUND, EFI_SUCCESS, 0x04, EFI_USB_NOERROR, 0, 1, 0, EFI_NOT_FOUND},
  {"FailedRestartStops", true, EFI_SUCCESS, EFI_DEVICE_ERROR, 0x04, EFI_USB_NOERROR, 0, 1, 1, EFI_DEVICE_ERROR},
  {"NoHostControllerStops", false, EFI_SUCCESS, EFI_SUCCESS, 0x04, EFI_USB_NOERROR, 0, 0, 0, EFI_NOT_FOUND},
};

class RepeatTimerTestTicks : public KbcFixture, public ::testing::WithParamInterface<TickCase> {
protected:
  FakeRepeatTimerHc Hc;
};

TEST_P(RepeatTimerTestTicks, CountsTheTickAndReArmsOnlyWhileAKeyRepeats)
{
  const TickCase &Case = GetParam();
  Hc.CancelStatus = Case.CancelStatus;
  Hc.StartStatus = Case.StartStatus;
  if (!Case.HostController) {
    gRepeatTimer.RepeatTimerHc = nullptr;
  }
  gTypematic.RepeatUsage = Case.RepeatUsage;
  gTypematic.RepeatMark = 1; // pressed at count 1: the delay runs on
  gTypematic.RepeatPhase = 0;
  gTypematic.RepeatTickCount = 2;

  uint8_t Data[8] = {};
  EXPECT_EQ(RepeatTimerTick(Data, sizeof Data, nullptr, Case.Result), Case.Status);
  EXPECT_EQ(gTypematic.RepeatTickCount, Case.CountAfter);
  EXPECT_EQ(Hc.Cancels(), Case.Cancels);
  EXPECT_EQ(Hc.Starts(), Case.Starts);
  EXPECT_EQ(Drain(), std::vector<uint8_t>{}) << "the delay has not passed";
}

INSTANTIATE_TEST_SUITE_P(Cases, RepeatTimerTestTicks, ::testing::ValuesIn(TickCases), ByCaseName());

class RepeatTimerTest : public KbcFixture {};

// A key press with the timer stopped starts it; a start that fails, or has
// no host controller to go to, leaves it stopped for the next press.
TEST_F(RepeatTimerTest, AFailedOrImpossibleStartLeavesTheTimerStopped)
{
  const struct {
    bool HostController;
    EFI_STATUS StartStatus;
    UINT32 CountAfter;
    unsigned Starts;
  } Cases[] = {
    {true, EFI_SUCCESS, 1, 1},
    {true, EFI_INVALID_PARAMETER, 0, 1},
    {false, EFI_SUCCESS, 0, 0},
  };
  for (const auto &Case : Cases) {
    FakeRepeatTimerHc Fresh;
    Fresh.StartStatus = Case.StartStatus;
    if (!Case.HostController) {
      gRepeatTimer.RepeatTimerHc = nullptr;
    }
    gTypematic.RepeatTickCount = 1;
    StartRepeatTimer();
    EXPECT_EQ(gTypematic.RepeatTickCount, Case.CountAfter);
    EXPECT_EQ(Fresh.Starts(), Case.Starts);
  }
}

} // namespace
