// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  What the host gets of the keyboard's codes: each code as the keyboard
  makes it (set 2, ScanCodeSet2.cpp), translated by the controller into set 1
  (KbcTranslation.cpp) unless the host gets set 2, stored into KbdDataQueue
  when the key event happens. The form is chosen there, so bytes already
  queued when the host changes the command byte keep theirs.

  EmitKeyCode (ReportTranslation.h) stores the one- and two-byte codes
  itself; the longer ones come here.
**/
#include "Kbc.h"
#include "ReportTranslation.h"

VOID
StoreKeyboardCode (
  IN UINT8  *Code,
  IN UINTN  Length
  )
{
  if (!HostGetsSet2 ()) {
    Length = KbcTranslateCode (Code, Length);
  }
  KbcQueueStoreCode (gKbcQueues.KbdDataQueue, Code, Length);
}

VOID
EmitLongKeyCode (
  IN UINT8  Usage,
  IN UINT8  BreakMask
  )
{
  UINT8 Code[KeyCodeLongest];

  StoreKeyboardCode (Code, Set2KeyCode (Usage, BreakMask != KeyMake, Code));
}

// Fake shifts before the make, the key, fake shifts after the break, as
// one code: a full queue cuts it short like any other.
VOID
EmitBracketedKey (
  IN UINT8  Usage,
  IN UINT8  BreakMask
  )
{
  UINT8   Code[KeyCodeLongest];
  BOOLEAN Break  = BreakMask != KeyMake;
  UINTN   Length = 0;

  if (!Break) {
    Length += Set2FakeShifts (Usage, FALSE, Code);
  }
  Length += Set2KeyCode (Usage, Break, Code + Length);
  if (Break) {
    Length += Set2FakeShifts (Usage, TRUE, Code + Length);
  }
  StoreKeyboardCode (Code, Length);
}
