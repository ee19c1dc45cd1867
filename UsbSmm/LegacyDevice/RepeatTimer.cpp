// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The repeat timer: the module has no timer of its own in SMM, so it borrows
  one from the host-controller driver as a periodic interrupt transfer to a
  pseudo device. Each completion is one tick. The timer runs while a key is
  to repeat, and while a byte for the host is held back: then at a short
  period, so that the byte reaches the host soon after it becomes due,
  whatever the host does.
**/
#include "Chipset/Pch.h"
#include "Kbc.h"
#include "ReportTranslation.h"
#include "LegacyKeyboardMouse.h"
#include "Platform/ServicesTables.h"
#include "RepeatTimer.h"
#include "UsbSmmGuids.h"

namespace {

constexpr UINT8  PseudoDeviceAddress  = 0x7F;
constexpr UINT8  PseudoEndpoint       = 0xFF;
constexpr UINTN  PseudoPacketLength   = 8;
constexpr UINTN  PseudoPollingInterval = 14;
constexpr UINTN  ShortPollingInterval = 1;     // while a byte is held back: it is delivered within 2 ms of due

// The length of a typematic tick while the timer runs at the short period:
// the usual period as the module asks for it.
constexpr UINT32  TypematicTickTicks = PseudoPollingInterval * PchPmTimerTicksPerMs;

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

// At the usual period every tick is a typematic tick, and nothing else is
// read. At the short period one comes each time a typematic tick's length
// has passed on the PM timer since the last (the clock is read only while a
// key repeats); a clock that cannot be read lets every tick count.
BOOLEAN
TypematicTickNow (BOOLEAN Short)
{
  UINT32 Now = 0;

  if (!Short) {
    return TRUE;
  }
  if (!TypematicKeyRepeats ()) {
    return FALSE;
  }
  if (!EFI_ERROR (PchReadPmTimer (&Now)) && (((Now - gRepeatTimer.TypematicTickAt) & PchPmTimerMask) < TypematicTickTicks)) {
    return FALSE;
  }
  gRepeatTimer.TypematicTickAt = Now;
  return TRUE;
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
// short one. The typematic ticks at the short period count from now: a byte
// held back mostly follows a key event or a repeat, which is where a
// typematic tick falls.
VOID
RepeatTimerHurry ()
{
  UINT32 Now = 0;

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
  PchReadPmTimer (&Now);
  gRepeatTimer.TypematicTickAt = Now;
  gRepeatTimer.ShortPeriod     = 1;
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
// is held back, at the short period while a byte is held back. A tick that
// finds nothing held back touches no hardware for it.
EFI_STATUS
EFIAPI
RepeatTimerTick (
  IN VOID    * /* Data */,
  IN UINTN   /* DataLength */,
  IN VOID    * /* Context */,
  IN UINT32  /* Result */
  )
{
  BOOLEAN Short     = gRepeatTimer.ShortPeriod == 1;
  BOOLEAN Typematic = TypematicTickNow (Short);

  gTypematic.RepeatWanted = 0;
  if (Typematic) {
    gTypematic.RepeatTickCount++;
    TypematicTick ();
  } else if (TypematicKeyRepeats ()) {
    gTypematic.RepeatWanted = 1;
  }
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
