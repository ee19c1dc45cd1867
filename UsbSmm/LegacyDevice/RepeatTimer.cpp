// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The repeat timer: the module has no timer of its own in SMM, so it borrows
  one from the host-controller driver as a periodic interrupt transfer to a
  pseudo device. Each completion is one tick: it wakes the module up, and
  the typematic repeat reads the time from the PM timer. The timer runs
  while a key is to repeat, and while a byte for the host is held back:
  then at a short period, so that the byte reaches the host soon after it
  becomes due, whatever the host does.
**/
#include "Chipset/Pch.h"
#include "Kbc.h"
#include "ReportTranslation.h"
#include "TypematicRate.h"
#include "LegacyKeyboardMouse.h"
#include "Platform/ServicesTables.h"
#include "RepeatTimer.h"
#include "UsbSmmGuids.h"

namespace {

constexpr UINT8  PseudoDeviceAddress  = 0x7F;
constexpr UINT8  PseudoEndpoint       = 0xFF;
constexpr UINTN  PseudoPacketLength   = 8;
constexpr UINTN  PseudoPollingInterval = TypematicTickMs;
constexpr UINTN  ShortPollingInterval = 1;     // while a byte is held back: it is delivered within 2 ms of due

// Start and cancel pass the same values; each call gets a fresh toggle of 0.
// Inline: every tick cancels and submits.
__attribute__ ((always_inline)) inline
EFI_STATUS
PseudoTransfer (BOOLEAN IsNewTransfer, BOOLEAN Short)
{
  EFI_USB2_HC_PROTOCOL *Hc     = gRepeatTimer.RepeatTimerHc;
  UINT8                Toggle  = 0;

  if (Hc == NULL) {
    return EFI_NOT_FOUND;
  }
  return Hc->AsyncInterruptTransfer (Hc, PseudoDeviceAddress, PseudoEndpoint, EFI_USB_SPEED_HIGH, PseudoPacketLength,
                                     IsNewTransfer, &Toggle, Short ? ShortPollingInterval : PseudoPollingInterval,
                                     PseudoPacketLength, NULL, RepeatTimerTick, NULL);
}

VOID
Stopped ()
{
  gTypematic.RepeatTickCount = 0;
  gRepeatTimer.ShortPeriod   = 0;
}

} // namespace

// The repeat timer runs on the first host controller the database yields.
EFI_STATUS
LocateRepeatTimerHc ()
{
  if (gRepeatTimer.RepeatTimerHc != NULL) {
    return EFI_SUCCESS;
  }
  VOID       *Hc    = NULL;
  EFI_STATUS Status = gSmst->SmmLocateProtocol (&gEfiUsb2HcProtocolGuid, NULL, &Hc);
  if (!EFI_ERROR (Status)) {
    Stopped ();
    gRepeatTimer.RepeatTimerHc = (EFI_USB2_HC_PROTOCOL *)Hc;
  }
  return Status;
}

// A start that fails, or finds no host controller, leaves the timer stopped
// so that the next key press tries again.
VOID
StartRepeatTimer ()
{
  gRepeatTimer.ShortPeriod = 0;
  if (EFI_ERROR (PseudoTransfer (TRUE, FALSE))) {
    Stopped ();
  }
}

// A running timer at the usual period is cancelled and started anew at the
// short one. Its host controller is known from the start of emulation on,
// so a byte held back with no USB device attached comes too; without one,
// the status reads bring it (KbcTrap.cpp).
VOID
RepeatTimerHurry ()
{
  if ((gRepeatTimer.RepeatTimerHc == NULL) || (gRepeatTimer.ShortPeriod == 1)) {
    return;
  }
  if (gTypematic.RepeatTickCount != 0) {
    if (EFI_ERROR (PseudoTransfer (FALSE, FALSE))) {
      Stopped ();
      return;
    }
  } else {
    gTypematic.RepeatTickCount = 1;
  }
  gRepeatTimer.ShortPeriod = 1;
  if (EFI_ERROR (PseudoTransfer (TRUE, TRUE))) {
    Stopped ();
  }
}

VOID
RepeatTimerEase ()
{
  if (gRepeatTimer.ShortPeriod == 0) {
    return;
  }
  if (EFI_ERROR (PseudoTransfer (FALSE, TRUE)) || !TypematicKeyRepeats ()) {
    Stopped ();
    return;
  }
  gRepeatTimer.ShortPeriod = 0;
  if (EFI_ERROR (PseudoTransfer (TRUE, FALSE))) {
    Stopped ();
  }
}

// Every completion counts as a tick, whatever its result. The pending
// transfer is ended and a fresh one submitted while a key repeats or a byte
// is held back, at the short period while a byte is held back. A tick reads
// the PM timer only while a key repeats, and touches no other hardware
// unless a byte is held back.
EFI_STATUS
EFIAPI
RepeatTimerTick (
  IN VOID    * /* Data */,
  IN UINTN   /* DataLength */,
  IN VOID    * /* Context */,
  IN UINT32  /* Result */
  )
{
  BOOLEAN Short = gRepeatTimer.ShortPeriod == 1;

  // The count is also the running flag: it never comes back to 0 by wrapping.
  gTypematic.RepeatWanted    = 0;
  gTypematic.RepeatTickCount = (gTypematic.RepeatTickCount == 0xFFFFFFFF) ? 1 : gTypematic.RepeatTickCount + 1;
  TypematicTick ();
  BOOLEAN HeldBack = KbcByteHeldBack ();
  if (HeldBack) {
    KbcRetryHeldBack ();
    HeldBack = KbcByteHeldBack ();
  }

  EFI_STATUS Status = PseudoTransfer (FALSE, Short);
  if (EFI_ERROR (Status) || ((gTypematic.RepeatWanted == 0) && !HeldBack)) {
    Stopped ();
    return Status;
  }
  gRepeatTimer.ShortPeriod = HeldBack ? 1 : 0;
  Status = PseudoTransfer (TRUE, HeldBack);
  if (EFI_ERROR (Status)) {
    Stopped ();
  }
  return Status;
}
