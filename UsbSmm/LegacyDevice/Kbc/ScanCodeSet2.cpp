// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The keyboard's own codes, set 2: what the emulated PS/2 keyboard sends for
  each key. The host gets them as they are with the controller's translation
  off and the keyboard in set 2; otherwise the controller's translation
  (KbcTranslation.cpp) makes set 1 of them, as a real controller does. A
  break is F0 before the last byte of the make code; E0 keys break as E0 F0 x.

  Besides the table, the keyboard has the rules a PS/2 keyboard applies to
  a few keys: Pause and Break send their whole sequence at the press, and
  the fake shifts of Print Screen and of the navigation keys with Num Lock
  on, which make them read right to software that knows only the keypad's
  codes. Modifiers held add nothing to another key's code.
**/
#include "Kbc.h"
#include "ReportTranslation.h"

// Entry u - 0x04 is the code of usage u: Prefix 0 for a one-byte code, else
// E0 (or E1 for Pause, whose sequence is below), and the rule that tells
// EmitKeyCode which keys are more than their entry. The entries past
// Application are no keys of their own: they hold the right-hand modifiers
// and GUI keys for ModifierCodeTable.
constexpr KEY_CODE_ENTRY  ScanCodeSet2Table[ScanCodeTableEntries] = {
  //  prefix key   rule              usage key
  { 0x00, 0x1C, KeyPlain     },   // 0x04  A
  { 0x00, 0x32, KeyPlain     },   // 0x05  B
  { 0x00, 0x21, KeyPlain     },   // 0x06  C
  { 0x00, 0x23, KeyPlain     },   // 0x07  D
  { 0x00, 0x24, KeyPlain     },   // 0x08  E
  { 0x00, 0x2B, KeyPlain     },   // 0x09  F
  { 0x00, 0x34, KeyPlain     },   // 0x0A  G
  { 0x00, 0x33, KeyPlain     },   // 0x0B  H
  { 0x00, 0x43, KeyPlain     },   // 0x0C  I
  { 0x00, 0x3B, KeyPlain     },   // 0x0D  J
  { 0x00, 0x42, KeyPlain     },   // 0x0E  K
  { 0x00, 0x4B, KeyPlain     },   // 0x0F  L
  { 0x00, 0x3A, KeyPlain     },   // 0x10  M
  { 0x00, 0x31, KeyPlain     },   // 0x11  N
  { 0x00, 0x44, KeyPlain     },   // 0x12  O
  { 0x00, 0x4D, KeyPlain     },   // 0x13  P
  { 0x00, 0x15, KeyPlain     },   // 0x14  Q
  { 0x00, 0x2D, KeyPlain     },   // 0x15  R
  { 0x00, 0x1B, KeyPlain     },   // 0x16  S
  { 0x00, 0x2C, KeyPlain     },   // 0x17  T
  { 0x00, 0x3C, KeyPlain     },   // 0x18  U
  { 0x00, 0x2A, KeyPlain     },   // 0x19  V
  { 0x00, 0x1D, KeyPlain     },   // 0x1A  W
  { 0x00, 0x22, KeyPlain     },   // 0x1B  X
  { 0x00, 0x35, KeyPlain     },   // 0x1C  Y
  { 0x00, 0x1A, KeyPlain     },   // 0x1D  Z
  { 0x00, 0x16, KeyPlain     },   // 0x1E  1
  { 0x00, 0x1E, KeyPlain     },   // 0x1F  2
  { 0x00, 0x26, KeyPlain     },   // 0x20  3
  { 0x00, 0x25, KeyPlain     },   // 0x21  4
  { 0x00, 0x2E, KeyPlain     },   // 0x22  5
  { 0x00, 0x36, KeyPlain     },   // 0x23  6
  { 0x00, 0x3D, KeyPlain     },   // 0x24  7
  { 0x00, 0x3E, KeyPlain     },   // 0x25  8
  { 0x00, 0x46, KeyPlain     },   // 0x26  9
  { 0x00, 0x45, KeyPlain     },   // 0x27  0
  { 0x00, 0x5A, KeyPlain     },   // 0x28  Enter
  { 0x00, 0x76, KeyPlain     },   // 0x29  Escape
  { 0x00, 0x66, KeyPlain     },   // 0x2A  Backspace
  { 0x00, 0x0D, KeyPlain     },   // 0x2B  Tab
  { 0x00, 0x29, KeyPlain     },   // 0x2C  Space
  { 0x00, 0x4E, KeyPlain     },   // 0x2D  Minus
  { 0x00, 0x55, KeyPlain     },   // 0x2E  Equals
  { 0x00, 0x54, KeyPlain     },   // 0x2F  Left bracket
  { 0x00, 0x5B, KeyPlain     },   // 0x30  Right bracket
  { 0x00, 0x5D, KeyPlain     },   // 0x31  Backslash
  { 0x00, 0x5D, KeyPlain     },   // 0x32  Non-US hash: same key as Backslash
  { 0x00, 0x4C, KeyPlain     },   // 0x33  Semicolon
  { 0x00, 0x52, KeyPlain     },   // 0x34  Apostrophe
  { 0x00, 0x0E, KeyPlain     },   // 0x35  Grave accent
  { 0x00, 0x41, KeyPlain     },   // 0x36  Comma
  { 0x00, 0x49, KeyPlain     },   // 0x37  Period
  { 0x00, 0x4A, KeyPlain     },   // 0x38  Slash
  { 0x00, 0x58, KeyPlain     },   // 0x39  Caps Lock
  { 0x00, 0x05, KeyPlain     },   // 0x3A  F1
  { 0x00, 0x06, KeyPlain     },   // 0x3B  F2
  { 0x00, 0x04, KeyPlain     },   // 0x3C  F3
  { 0x00, 0x0C, KeyPlain     },   // 0x3D  F4
  { 0x00, 0x03, KeyPlain     },   // 0x3E  F5
  { 0x00, 0x0B, KeyPlain     },   // 0x3F  F6
  { 0x00, 0x83, KeyLong      },   // 0x40  F7
  { 0x00, 0x0A, KeyPlain     },   // 0x41  F8
  { 0x00, 0x01, KeyPlain     },   // 0x42  F9
  { 0x00, 0x09, KeyPlain     },   // 0x43  F10
  { 0x00, 0x78, KeyPlain     },   // 0x44  F11
  { 0x00, 0x07, KeyPlain     },   // 0x45  F12
  { 0xE0, 0x7C, KeyBracketed },   // 0x46  Print Screen: see Set2KeyCode and Set2FakeShifts
  { 0x00, 0x7E, KeyPlain     },   // 0x47  Scroll Lock
  { 0xE1, 0x14, KeyLong      },   // 0x48  Pause: see Set2KeyCode
  { 0xE0, 0x70, KeyBracketed },   // 0x49  Insert
  { 0xE0, 0x6C, KeyBracketed },   // 0x4A  Home
  { 0xE0, 0x7D, KeyBracketed },   // 0x4B  Page Up
  { 0xE0, 0x71, KeyBracketed },   // 0x4C  Delete
  { 0xE0, 0x69, KeyBracketed },   // 0x4D  End
  { 0xE0, 0x7A, KeyBracketed },   // 0x4E  Page Down
  { 0xE0, 0x74, KeyBracketed },   // 0x4F  Right Arrow
  { 0xE0, 0x6B, KeyBracketed },   // 0x50  Left Arrow
  { 0xE0, 0x72, KeyBracketed },   // 0x51  Down Arrow
  { 0xE0, 0x75, KeyBracketed },   // 0x52  Up Arrow
  { 0x00, 0x77, KeyPlain     },   // 0x53  Num Lock
  { 0xE0, 0x4A, KeyBracketed },   // 0x54  Keypad /
  { 0x00, 0x7C, KeyPlain     },   // 0x55  Keypad *
  { 0x00, 0x7B, KeyPlain     },   // 0x56  Keypad -
  { 0x00, 0x79, KeyPlain     },   // 0x57  Keypad +
  { 0xE0, 0x5A, KeyPlain     },   // 0x58  Keypad Enter
  { 0x00, 0x69, KeyPlain     },   // 0x59  Keypad 1 End
  { 0x00, 0x72, KeyPlain     },   // 0x5A  Keypad 2 Down
  { 0x00, 0x7A, KeyPlain     },   // 0x5B  Keypad 3 PgDn
  { 0x00, 0x6B, KeyPlain     },   // 0x5C  Keypad 4 Left
  { 0x00, 0x73, KeyPlain     },   // 0x5D  Keypad 5
  { 0x00, 0x74, KeyPlain     },   // 0x5E  Keypad 6 Right
  { 0x00, 0x6C, KeyPlain     },   // 0x5F  Keypad 7 Home
  { 0x00, 0x75, KeyPlain     },   // 0x60  Keypad 8 Up
  { 0x00, 0x7D, KeyPlain     },   // 0x61  Keypad 9 PgUp
  { 0x00, 0x70, KeyPlain     },   // 0x62  Keypad 0 Ins
  { 0x00, 0x71, KeyPlain     },   // 0x63  Keypad . Del
  { 0x00, 0x61, KeyPlain     },   // 0x64  Non-US backslash
  { 0xE0, 0x2F, KeyPlain     },   // 0x65  Application
  { 0xE0, 0x11, KeyPlain     },   // 0x66  (Right Alt)
  { 0xE0, 0x14, KeyPlain     },   // 0x67  (Right Control)
  { 0xE0, 0x1F, KeyPlain     },   // 0x68  (Left GUI)
  { 0xE0, 0x27, KeyPlain     },   // 0x69  (Right GUI)
};

static_assert (sizeof (ScanCodeSet2Table) / sizeof (ScanCodeSet2Table[0]) == UsageTableLast - UsageTableFirst + 1, "one entry per usage 0x04-0x69");

// EmitPlainCode translates a plain entry's key with one look-up in the
// controller's table, and knows no prefix but E0.
constexpr BOOLEAN
PlainEntriesFitTheTranslation ()
{
  for (CONST KEY_CODE_ENTRY &Entry : ScanCodeSet2Table) {
    if ((Entry.Rule == KeyPlain) &&
        ((Entry.Key >= KbcTranslationEntries) || ((Entry.Prefix != 0) && (Entry.Prefix != Set2Extended)))) {
      return FALSE;
    }
  }
  return TRUE;
}

static_assert (PlainEntriesFitTheTranslation (), "a plain key is one byte below 0x80, after E0 or alone");

// One entry per modifier bit of report byte 0, bit 0 first.
constexpr MODIFIER_CODE_ENTRY  ModifierCodeTable[ModifierCodeTableEntries] = {
  //  slot  literal        bit modifier        make   / break
  { 0x00, 0x14 },   //  0  Left Control    14     / F0 14
  { 0x00, 0x12 },   //  1  Left Shift      12     / F0 12
  { 0x00, 0x11 },   //  2  Left Alt        11     / F0 11
  { 0x68, 0x00 },   //  3  Left GUI        E0 1F  / E0 F0 1F
  { 0x67, 0x00 },   //  4  Right Control   E0 14  / E0 F0 14
  { 0x00, 0x59 },   //  5  Right Shift     59     / F0 59
  { 0x66, 0x00 },   //  6  Right Alt       E0 11  / E0 F0 11
  { 0x69, 0x00 },   //  7  Right GUI       E0 27  / E0 F0 27
};

static_assert (sizeof (ModifierCodeTable) / sizeof (ModifierCodeTable[0]) == 8, "one entry per modifier bit");

// EmitKeyCode stores a modifier's literal, or its slot's entry, as a plain
// code.
constexpr BOOLEAN
ModifiersArePlain ()
{
  for (CONST MODIFIER_CODE_ENTRY &Entry : ModifierCodeTable) {
    if ((Entry.Literal >= KbcTranslationEntries) ||
        ((Entry.Literal == 0) && (ScanCodeSet2Table[Entry.Slot - UsageTableFirst].Rule != KeyPlain))) {
      return FALSE;
    }
  }
  return TRUE;
}

static_assert (ModifiersArePlain (), "a modifier's code is a plain one");

namespace {

// The Left Shift key's code, which the fake shifts borrow.
constexpr UINT8  Set2LeftShift = 0x12;

// Pause sends its whole sequence at the press and nothing at the release;
// with Control held it is Break, also whole at the press.
constexpr UINT8  Set2PauseSequence[] = { 0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77 };
constexpr UINT8  Set2BreakSequence[] = { 0xE0, 0x7E, 0xE0, 0xF0, 0x7E };

static_assert (sizeof (Set2PauseSequence) <= KeyCodeLongest, "Pause fits a code buffer");

UINTN
CopySequence (CONST UINT8 *Sequence, UINTN Length, UINT8 *Code)
{
  for (UINTN Index = 0; Index < Length; Index++) {
    Code[Index] = Sequence[Index];
  }
  return Length;
}

// A code of one byte, or a prefix and one byte; the break puts F0 before the
// last byte.
UINTN
MakeOrBreak (UINT8 Prefix, UINT8 Key, BOOLEAN Break, UINT8 *Code)
{
  UINTN Length = 0;

  if (Prefix != 0) {
    Code[Length++] = Prefix;
  }
  if (Break) {
    Code[Length++] = Set2BreakPrefix;
  }
  Code[Length++] = Key;
  return Length;
}

// A fake shift: E0 and a shift key's code, made or broken. It stands for no
// key: software that reads the navigation keys as keypad keys sees the
// shift state it needs, and software that knows E0 ignores it.
UINTN
FakeShift (UINT8 Shift, BOOLEAN Break, UINT8 *Code)
{
  return MakeOrBreak (Set2Extended, Shift, Break, Code);
}

BOOLEAN
IsNavigationKey (UINT8 Usage)
{
  return (Usage >= UsageFirstNavigation) && (Usage <= UsageLastNavigation);
}

} // namespace

UINTN
Set2KeyCode (
  IN  UINT8    Usage,
  IN  BOOLEAN  Break,
  OUT UINT8    *Code
  )
{
  if ((Usage < UsageTableFirst) || (Usage > UsageTableLast)) {
    return 0;
  }
  if (Usage == UsagePause) {
    if (Break) {
      return 0;
    }
    if (gKbdTranslation.KbdCtrlHeld == 1) {
      return CopySequence (Set2BreakSequence, sizeof (Set2BreakSequence), Code);
    }
    return CopySequence (Set2PauseSequence, sizeof (Set2PauseSequence), Code);
  }
  CONST KEY_CODE_ENTRY &Entry = ScanCodeSet2Table[Usage - UsageTableFirst];
  return MakeOrBreak (Entry.Prefix, Entry.Key, Break, Code);
}

UINTN
Set2FakeShifts (
  IN  UINT8    Usage,
  IN  BOOLEAN  Break,
  OUT UINT8    *Code
  )
{
  // Print Screen is Shift and Print Screen, as the key once was. With Num
  // Lock on the keypad types digits, so a navigation key comes with a shift
  // pressed, which turns the digits back into navigation.
  if ((Usage == UsagePrintScreen) || ((gKbdTranslation.KbdNumLockOn == 1) && IsNavigationKey (Usage))) {
    return FakeShift (Set2LeftShift, Break, Code);
  }
  return 0;
}
