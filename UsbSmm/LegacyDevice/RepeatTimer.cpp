// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The repeat timer: the module has no timer of its own in SMM, so it borrows
  one from the host-controller driver as a periodic interrupt transfer to a
  pseudo device. Each completion is one tick. The timer runs only while a
  key is to repeat.
**/
#include "ReportTranslation.h"
#include "LegacyKeyboardMouse.h"
#include "RepeatTimer.h"

namespace {

constexpr UINT8  PseudoDeviceAddress  = 0x7F;
constexpr UINT8  PseudoEndpoint       = 0xFF;
constexpr UINTN  PseudoPacketLength   = 8;
constexpr UINTN  PseudoPollingInterval = 14;

// Start and cancel pass the same values; each call gets a fresh toggle of 0.
EFI_STATUS
PseudoTransfer (BOOLEAN IsNewTransfer)
{
  EFI_USB2_HC_PROTOCOL *Hc     = gRepeatTimer.RepeatTimerHc;
  UINT8                Toggle  = 0;

  if (Hc == NULL) {
    return EFI_NOT_FOUND;
  }
  return Hc->AsyncInterruptTransfer (Hc, PseudoDeviceAddress, PseudoEndpoint, EFI_USB_SPEED_HIGH, PseudoPacketLength,
                                     IsNewTransfer, &Toggle, PseudoPollingInterval, PseudoPacketLength, NULL,
                                     RepeatTimerTick, NULL);
}

} // namespace

// A start that fails, or finds no host controller, leaves the timer stopped
// so that the next key press tries again.
VOID
StartRepeatTimer ()
{
  if (EFI_ERROR (PseudoTransfer (TRUE))) {
    gTypematic.RepeatTickCount = 0;
  }
}

// Every completion counts as a tick, whatever its result. The pending
// transfer is ended and a fresh one submitted while a key repeats.
EFI_STATUS
EFIAPI
RepeatTimerTick (
  IN VOID    */* Data */,
  IN UINTN   /* DataLength */,
  IN VOID    */* Context */,
  IN UINT32  /* Result */
  )
{
  gTypematic.RepeatTickCount++;
  gTypematic.RepeatWanted = 0;
  TypematicTick ();

  EFI_STATUS Status = PseudoTransfer (FALSE);
  if (EFI_ERROR (Status) || (gTypematic.RepeatWanted == 0)) {
    gTypematic.RepeatTickCount = 0;
    return Status;
  }
  Status = PseudoTransfer (TRUE);
  if (EFI_ERROR (Status)) {
    gTypematic.RepeatTickCount = 0;
  }
  return Status;
}
