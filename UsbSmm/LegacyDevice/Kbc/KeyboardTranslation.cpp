// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The translation of a USB boot keyboard's report into the make and break
  codes of a PS/2 keyboard: the difference between the keyboard's new report
  and its previous one, in four steps. What each key sends, and the form the
  host gets it in, is ScanCodes.cpp's.

  Caution: TranslateKeyboardReport takes a report as the USB device sent
  it. Any byte may hold anything; usages outside 0x04-0x65 are ignored and
  no byte of the report is used as an index without that check.
**/
#include "Kbc.h"
#include "LegacyKeyboardMouse.h"
#include "Platform/BaseMemoryLib.h"
#include "ReportTranslation.h"

LEGACY_REPORT_BUFFERS  gLegacyReports;
KBD_TRANSLATION_STATE  gKbdTranslation;

namespace {

BOOLEAN
IsTranslatedUsage (UINT8 Usage)
{
  return (Usage >= UsageFirstTranslated) && (Usage <= UsageLastTranslated);
}

// The six key slots of a report as one word, a slot per byte and the two
// top bytes 0, so that a key is looked up in all slots at once.
UINT64
KeysOf (CONST UINT8 *Report)
{
  UINT64 Word;

  static_assert ((KbdReportFirstKey == 2) && (KbdReportKeySlots == 6), "the key slots are the top six bytes");
  __builtin_memcpy (&Word, Report, sizeof (Word));
  return Word >> (8 * KbdReportFirstKey);
}

// Whether Usage (never 0) stands in any key slot, whatever the slot: the
// slot holding it becomes a zero byte, which the borrow of the subtraction
// shows in that byte's top bit.
BOOLEAN
HoldsKey (UINT64 Keys, UINT8 Usage)
{
  constexpr UINT64 Ones = 0x0101010101010101ULL;
  constexpr UINT64 Tops = 0x8080808080808080ULL;
  UINT64           Diff = Keys ^ (Ones * Usage);

  return ((Diff - Ones) & ~Diff & Tops) != 0;
}

// The two reports are the same 8 bytes.
BOOLEAN
SameReport (CONST UINT8 *Current, CONST UINT8 *Previous)
{
  UINT64 Left;
  UINT64 Right;

  static_assert (BootReportSize == sizeof (UINT64), "a boot report compares as one 64-bit word");
  __builtin_memcpy (&Left, Current, sizeof (Left));
  __builtin_memcpy (&Right, Previous, sizeof (Right));
  return Left == Right;
}

VOID
EmitModifier (UINTN Bit, UINT8 BreakMask)
{
  EmitKeyCode (ModifierCodeTable[Bit].Slot, ModifierCodeTable[Bit].Literal, BreakMask);
}

BOOLEAN
IsControlBit (UINTN Bit)
{
  return ((1u << Bit) & (KbdModifierLeftControl | KbdModifierRightControl)) != 0;
}

VOID
EmitReleasedKeys (UINT64 PreviousKeys, UINT64 CurrentKeys)
{
  // Slot by slot, lowest first, until only empty slots are left.
  for (UINT64 Slots = PreviousKeys; Slots != 0; Slots >>= 8) {
    UINT8 Usage = (UINT8)Slots;
    if (!IsTranslatedUsage (Usage) || HoldsKey (CurrentKeys, Usage)) {
      continue;
    }
    // Releasing the repeating key ends the repeat, even if other keys
    // stay down: none of them takes it up.
    if (Usage == gTypematic.RepeatUsage) {
      gTypematic.RepeatUsage = 0;
    }
    EmitKeyEvent (Usage, KeyBreak);
  }
}

VOID
EmitModifierBreaks ()
{
  UINT8 Current  = gLegacyReports.CurrentReport[KbdReportModifiers];
  UINT8 Previous = gLegacyReports.PreviousReport[KbdReportModifiers];

  if (Current == Previous) {
    return;
  }
  for (UINTN Bit = 0; Bit < ModifierCodeTableEntries; Bit++) {
    if (((Previous >> Bit) & 1) == 0 || ((Current >> Bit) & 1) != 0) {
      continue;
    }
    if (IsControlBit (Bit)) {
      gKbdTranslation.KbdCtrlHeld = 0;
    }
    EmitModifier (Bit, KeyBreak);
  }
}

// Releasing one Control key while the other stays down clears KbdCtrlHeld in
// the breaks; this sets it again. The keys pressed in this report come
// after these makes, so they see the modifiers as this report holds them.
VOID
EmitModifierMakes ()
{
  UINT8 Current  = gLegacyReports.CurrentReport[KbdReportModifiers];
  UINT8 Previous = gLegacyReports.PreviousReport[KbdReportModifiers];

  if (Current == 0) {
    return;
  }
  if ((Current & (KbdModifierLeftControl | KbdModifierRightControl)) != 0) {
    gKbdTranslation.KbdCtrlHeld = 1;
  }
  for (UINTN Bit = 0; Bit < ModifierCodeTableEntries; Bit++) {
    if (((Current >> Bit) & 1) != 0 && ((Previous >> Bit) & 1) == 0) {
      EmitModifier (Bit, KeyMake);
    }
  }
}

// Every newly pressed key takes the repeat over with a fresh delay, Pause
// and Num Lock included; the timer starts if it was stopped.
VOID
TakeOverRepeat (UINT8 Usage)
{
  if (gTypematic.RepeatTickCount == 0) {
    gTypematic.RepeatTickCount = 1;
    StartRepeatTimer ();
  }
  gTypematic.RepeatUsage = Usage;
}

// The last key pressed repeats: its delay starts at this report, whose
// time is read once, and only for a key that can repeat (not Pause).
VOID
EmitPressedKeys (UINT64 PreviousKeys, UINT64 CurrentKeys)
{
  BOOLEAN Pressed = FALSE;

  for (UINT64 Slots = CurrentKeys; Slots != 0; Slots >>= 8) {
    UINT8 Usage = (UINT8)Slots;
    if (!IsTranslatedUsage (Usage) || HoldsKey (PreviousKeys, Usage)) {
      continue;
    }
    TakeOverRepeat (Usage);
    Pressed = TRUE;
    if (Usage == UsageNumLock) {
      gKbdTranslation.KbdNumLockOn = (UINT8)(1 - gKbdTranslation.KbdNumLockOn);
    }
    EmitKeyEvent (Usage, KeyMake);
  }
  if (Pressed && TypematicKeyRepeats ()) {
    TypematicMarkPress ();
  }
}

} // namespace

BOOLEAN
TranslateKeyboardReport ()
{
  UINT64  CurrentKeys = KeysOf (gLegacyReports.CurrentReport);
  BOOLEAN KeyState    = !HoldsKey (CurrentKeys, UsageErrorRollOver);

  // A disabled keyboard does not scan: its keys are lost. The report still
  // becomes the previous one, so a key held through the disable is not
  // pressed anew at the enable. Two identical reports change nothing.
  if (KeyState && (gKbcDevice.KbdScanningDisabled == 0) &&
      !SameReport (gLegacyReports.CurrentReport, gLegacyReports.PreviousReport)) {
    UINT64 PreviousKeys = KeysOf (gLegacyReports.PreviousReport);
    EmitReleasedKeys (PreviousKeys, CurrentKeys);
    EmitModifierBreaks ();
    EmitModifierMakes ();
    EmitPressedKeys (PreviousKeys, CurrentKeys);
  }
  KbcRefillOutputBuffer ();
  KbcEnsureDelivery ();
  return KeyState;
}
