// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The scan codes of set 2, the keyboard's own codes, which the host gets
  when it has switched the controller's translation off (bit 6 of the
  command byte clear) and the keyboard is in set 2. A break is F0 before the
  last byte of the make code; E0 keys break as E0 F0 x.
**/
#include "Kbc.h"
#include "ReportTranslation.h"

namespace {

// Entry u - 0x04 is the set-2 code of usage u, laid out as ScanCodeTable: an
// entry whose first byte is 0xE0 stands for both bytes. The entries past
// Application hold the right-hand modifiers and GUI keys; Pause and Break
// have sequences of their own (below).
constexpr SCAN_CODE_ENTRY  ScanCodeSet2Table[ScanCodeTableEntries] = {
  //  code         usage key
  { 0x1C, 0x00 },   // 0x04  A
  { 0x32, 0x00 },   // 0x05  B
  { 0x21, 0x00 },   // 0x06  C
  { 0x23, 0x00 },   // 0x07  D
  { 0x24, 0x00 },   // 0x08  E
  { 0x2B, 0x00 },   // 0x09  F
  { 0x34, 0x00 },   // 0x0A  G
  { 0x33, 0x00 },   // 0x0B  H
  { 0x43, 0x00 },   // 0x0C  I
  { 0x3B, 0x00 },   // 0x0D  J
  { 0x42, 0x00 },   // 0x0E  K
  { 0x4B, 0x00 },   // 0x0F  L
  { 0x3A, 0x00 },   // 0x10  M
  { 0x31, 0x00 },   // 0x11  N
  { 0x44, 0x00 },   // 0x12  O
  { 0x4D, 0x00 },   // 0x13  P
  { 0x15, 0x00 },   // 0x14  Q
  { 0x2D, 0x00 },   // 0x15  R
  { 0x1B, 0x00 },   // 0x16  S
  { 0x2C, 0x00 },   // 0x17  T
  { 0x3C, 0x00 },   // 0x18  U
  { 0x2A, 0x00 },   // 0x19  V
  { 0x1D, 0x00 },   // 0x1A  W
  { 0x22, 0x00 },   // 0x1B  X
  { 0x35, 0x00 },   // 0x1C  Y
  { 0x1A, 0x00 },   // 0x1D  Z
  { 0x16, 0x00 },   // 0x1E  1
  { 0x1E, 0x00 },   // 0x1F  2
  { 0x26, 0x00 },   // 0x20  3
  { 0x25, 0x00 },   // 0x21  4
  { 0x2E, 0x00 },   // 0x22  5
  { 0x36, 0x00 },   // 0x23  6
  { 0x3D, 0x00 },   // 0x24  7
  { 0x3E, 0x00 },   // 0x25  8
  { 0x46, 0x00 },   // 0x26  9
  { 0x45, 0x00 },   // 0x27  0
  { 0x5A, 0x00 },   // 0x28  Enter
  { 0x76, 0x00 },   // 0x29  Escape
  { 0x66, 0x00 },   // 0x2A  Backspace
  { 0x0D, 0x00 },   // 0x2B  Tab
  { 0x29, 0x00 },   // 0x2C  Space
  { 0x4E, 0x00 },   // 0x2D  Minus
  { 0x55, 0x00 },   // 0x2E  Equals
  { 0x54, 0x00 },   // 0x2F  Left bracket
  { 0x5B, 0x00 },   // 0x30  Right bracket
  { 0x5D, 0x00 },   // 0x31  Backslash
  { 0x5D, 0x00 },   // 0x32  Non-US hash: same key as Backslash
  { 0x4C, 0x00 },   // 0x33  Semicolon
  { 0x52, 0x00 },   // 0x34  Apostrophe
  { 0x0E, 0x00 },   // 0x35  Grave accent
  { 0x41, 0x00 },   // 0x36  Comma
  { 0x49, 0x00 },   // 0x37  Period
  { 0x4A, 0x00 },   // 0x38  Slash
  { 0x58, 0x00 },   // 0x39  Caps Lock
  { 0x05, 0x00 },   // 0x3A  F1
  { 0x06, 0x00 },   // 0x3B  F2
  { 0x04, 0x00 },   // 0x3C  F3
  { 0x0C, 0x00 },   // 0x3D  F4
  { 0x03, 0x00 },   // 0x3E  F5
  { 0x0B, 0x00 },   // 0x3F  F6
  { 0x83, 0x00 },   // 0x40  F7
  { 0x0A, 0x00 },   // 0x41  F8
  { 0x01, 0x00 },   // 0x42  F9
  { 0x09, 0x00 },   // 0x43  F10
  { 0x78, 0x00 },   // 0x44  F11
  { 0x07, 0x00 },   // 0x45  F12
  { 0xE0, 0x7C },   // 0x46  Print Screen: bracketed by E0 12, see Set2PrintScreen
  { 0x7E, 0x00 },   // 0x47  Scroll Lock
  { 0xE1, 0x14 },   // 0x48  Pause: see Set2Pause
  { 0xE0, 0x70 },   // 0x49  Insert
  { 0xE0, 0x6C },   // 0x4A  Home
  { 0xE0, 0x7D },   // 0x4B  Page Up
  { 0xE0, 0x71 },   // 0x4C  Delete
  { 0xE0, 0x69 },   // 0x4D  End
  { 0xE0, 0x7A },   // 0x4E  Page Down
  { 0xE0, 0x74 },   // 0x4F  Right Arrow
  { 0xE0, 0x6B },   // 0x50  Left Arrow
  { 0xE0, 0x72 },   // 0x51  Down Arrow
  { 0xE0, 0x75 },   // 0x52  Up Arrow
  { 0x77, 0x00 },   // 0x53  Num Lock
  { 0xE0, 0x4A },   // 0x54  Keypad /
  { 0x7C, 0x00 },   // 0x55  Keypad *
  { 0x7B, 0x00 },   // 0x56  Keypad -
  { 0x79, 0x00 },   // 0x57  Keypad +
  { 0xE0, 0x5A },   // 0x58  Keypad Enter
  { 0x69, 0x00 },   // 0x59  Keypad 1 End
  { 0x72, 0x00 },   // 0x5A  Keypad 2 Down
  { 0x7A, 0x00 },   // 0x5B  Keypad 3 PgDn
  { 0x6B, 0x00 },   // 0x5C  Keypad 4 Left
  { 0x73, 0x00 },   // 0x5D  Keypad 5
  { 0x74, 0x00 },   // 0x5E  Keypad 6 Right
  { 0x6C, 0x00 },   // 0x5F  Keypad 7 Home
  { 0x75, 0x00 },   // 0x60  Keypad 8 Up
  { 0x7D, 0x00 },   // 0x61  Keypad 9 PgUp
  { 0x70, 0x00 },   // 0x62  Keypad 0 Ins
  { 0x71, 0x00 },   // 0x63  Keypad . Del
  { 0x61, 0x00 },   // 0x64  Non-US backslash
  { 0xE0, 0x2F },   // 0x65  Application
  { 0xE0, 0x11 },   // 0x66  (Right Alt)
  { 0xE0, 0x14 },   // 0x67  (Right Control)
  { 0xE0, 0x1F },   // 0x68  (Left GUI)
  { 0xE0, 0x27 },   // 0x69  (Right GUI)
  { 0xE1, 0x14 },   // 0x6A  (Pause sequence: see Set2Pause)
  { 0x77, 0x00 },   // 0x6B  (Pause sequence)
  { 0xE0, 0x7E },   // 0x6C  (Break)
};

static_assert (sizeof (ScanCodeSet2Table) / sizeof (ScanCodeSet2Table[0]) == 0x6C - 0x04 + 1, "one entry per usage 0x04-0x6C");

// The one-byte set-1 codes that ModifierCodeTable and the fake shift give as
// literals, and their set-2 codes. E0 stays E0: it prefixes the next code.
struct LITERAL_SET2_ENTRY {
  UINT8    Set1;
  UINT8    Set2;
};

constexpr LITERAL_SET2_ENTRY  LiteralSet2Table[] = {
  //  set 1  set 2      key
  { 0x1D, 0x14 },   // Left Control
  { 0x2A, 0x12 },   // Left Shift, and the fake shift after E0
  { 0x38, 0x11 },   // Left Alt
  { 0x36, 0x59 },   // Right Shift
  { 0xE0, 0xE0 },   // prefix of the fake shift
};

enum : UINT8 {
  Set2Extended    = 0xE0,
  Set2Break       = 0xF0,
  Set2LeftShift   = 0x12,
  UsagePrintScreen = 0x46,
  UsageBreakKey   = 0x6C,
};

// Pause sends its whole sequence at the press and nothing at the release;
// with Control held it is Break, also whole at the press.
constexpr UINT8  Set2PauseSequence[] = { 0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77 };
constexpr UINT8  Set2BreakSequence[] = { 0xE0, 0x7E, 0xE0, 0xF0, 0x7E };

static_assert (sizeof (Set2PauseSequence) <= Set2LongestCode, "Pause fits a code buffer");

UINTN
CopySequence (CONST UINT8 *Sequence, UINTN Length, UINT8 *Code)
{
  for (UINTN Index = 0; Index < Length; Index++) {
    Code[Index] = Sequence[Index];
  }
  return Length;
}

// A make code of one byte, or E0 and one byte; the break puts F0 before the
// last byte.
UINTN
MakeOrBreak (UINT8 Prefix, UINT8 Key, BOOLEAN Break, UINT8 *Code)
{
  UINTN Length = 0;

  if (Prefix == Set2Extended) {
    Code[Length++] = Set2Extended;
  }
  if (Break) {
    Code[Length++] = Set2Break;
  }
  Code[Length++] = Key;
  return Length;
}

UINTN
LiteralCode (UINT8 Literal, BOOLEAN Break, UINT8 *Code)
{
  for (CONST LITERAL_SET2_ENTRY &Entry : LiteralSet2Table) {
    if (Entry.Set1 != Literal) {
      continue;
    }
    if (Entry.Set2 == Set2Extended) {
      Code[0] = Set2Extended;
      return 1;
    }
    return MakeOrBreak (0, Entry.Set2, Break, Code);
  }
  return 0;
}

} // namespace

UINTN
Set2Code (
  IN  UINT8  Usage,
  IN  UINT8  Literal,
  IN  UINT8  BreakMask,
  OUT UINT8  *Code
  )
{
  BOOLEAN Break = (BreakMask & KeyBreak) != 0;

  if (Literal != 0) {
    return LiteralCode (Literal, Break, Code);
  }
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
  CONST SCAN_CODE_ENTRY &Entry = ScanCodeSet2Table[Usage - UsageTableFirst];
  if (Entry.First != Set2Extended) {
    return MakeOrBreak (0, Entry.First, Break, Code);
  }
  if (Usage != UsagePrintScreen) {
    return MakeOrBreak (Set2Extended, Entry.Second, Break, Code);
  }
  // Print Screen comes with its fake shift: E0 12 E0 7C, E0 F0 7C E0 F0 12.
  UINTN Length = 0;
  if (!Break) {
    Length += MakeOrBreak (Set2Extended, Set2LeftShift, FALSE, Code);
  }
  Length += MakeOrBreak (Set2Extended, Entry.Second, Break, Code + Length);
  if (Break) {
    Length += MakeOrBreak (Set2Extended, Set2LeftShift, TRUE, Code + Length);
  }
  return Length;
}
