// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Data bytes paced like a PS/2 link, and the delivery of bytes held back.

  A keyboard or mouse sends its next byte about a millisecond after the host
  has read the previous one, so a host that flushes the controller with a
  bounded loop finds it empty at once, while queued input is kept and comes
  out afterwards in order. Replies to commands are not paced. No SMI waits
  for the byte time: whichever later SMI finds the byte due loads it (a
  status read, a report, a command, a tick of the repeat timer, which runs at
  a short period while a byte is held back).
**/
#include "Chipset/Pch.h"
#include "Kbc.h"
#include "LegacyKeyboardMouse.h"
#include "RepeatTimer.h"

// A PM timer that cannot be read paces nothing: the byte is due at once.
BOOLEAN
KbcDataByteDue ()
{
  UINT32 Now = 0;

  if (gKbc.KbcDataPaced == 0) {
    return TRUE;
  }
  if (!EFI_ERROR (PchReadPmTimer (&Now)) && (((Now - gKbc.KbcDataReadAt) & PchPmTimerMask) < KbcByteTimeTicks)) {
    return FALSE;
  }
  gKbc.KbcDataPaced = 0;
  return TRUE;
}

VOID
KbcRetryHeldBack ()
{
  if (!KbcDataByteDue ()) {
    return;
  }
  KbcRefillFromSource ();
}

// Once nothing is held back any more the timer goes back to its usual
// period (or stops), so it costs no SMI every millisecond for nothing.
VOID
KbcEnsureDelivery ()
{
  if (KbcByteHeldBack ()) {
    RepeatTimerHurry ();
  } else if (gRepeatTimer.ShortPeriod != 0) {
    RepeatTimerEase ();                         // nothing to do at the usual period: not even the call
  }
}
