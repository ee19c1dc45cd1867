// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The scan codes of set 1 for the keys of a HID boot keyboard, and
  EmitKeyCode, which stores the code of one key into KbdDataQueue.

  Set 1 is what the host gets while the controller translates (bit 6 of the
  command byte, set after load) or while the keyboard is in set 1. With
  translation off and the keyboard in set 2 the codes are those of
  ScanCodeSet2.cpp.
**/
#include "Kbc.h"
#include "ReportTranslation.h"

// Entry u - 0x04 is the code of usage u. The entries past Application
// (0x65) are not keys of their own: they hold the right-hand modifiers and
// GUI keys for ModifierCodeTable, and the sequences of Pause and Break.
constexpr SCAN_CODE_ENTRY  ScanCodeTable[ScanCodeTableEntries] = {
  //  code         usage key
  { 0x1E, 0x00 },   // 0x04  A
  { 0x30, 0x00 },   // 0x05  B
  { 0x2E, 0x00 },   // 0x06  C
  { 0x20, 0x00 },   // 0x07  D
  { 0x12, 0x00 },   // 0x08  E
  { 0x21, 0x00 },   // 0x09  F
  { 0x22, 0x00 },   // 0x0A  G
  { 0x23, 0x00 },   // 0x0B  H
  { 0x17, 0x00 },   // 0x0C  I
  { 0x24, 0x00 },   // 0x0D  J
  { 0x25, 0x00 },   // 0x0E  K
  { 0x26, 0x00 },   // 0x0F  L
  { 0x32, 0x00 },   // 0x10  M
  { 0x31, 0x00 },   // 0x11  N
  { 0x18, 0x00 },   // 0x12  O
  { 0x19, 0x00 },   // 0x13  P
  { 0x10, 0x00 },   // 0x14  Q
  { 0x13, 0x00 },   // 0x15  R
  { 0x1F, 0x00 },   // 0x16  S
  { 0x14, 0x00 },   // 0x17  T
  { 0x16, 0x00 },   // 0x18  U
  { 0x2F, 0x00 },   // 0x19  V
  { 0x11, 0x00 },   // 0x1A  W
  { 0x2D, 0x00 },   // 0x1B  X
  { 0x15, 0x00 },   // 0x1C  Y
  { 0x2C, 0x00 },   // 0x1D  Z
  { 0x02, 0x00 },   // 0x1E  1
  { 0x03, 0x00 },   // 0x1F  2
  { 0x04, 0x00 },   // 0x20  3
  { 0x05, 0x00 },   // 0x21  4
  { 0x06, 0x00 },   // 0x22  5
  { 0x07, 0x00 },   // 0x23  6
  { 0x08, 0x00 },   // 0x24  7
  { 0x09, 0x00 },   // 0x25  8
  { 0x0A, 0x00 },   // 0x26  9
  { 0x0B, 0x00 },   // 0x27  0
  { 0x1C, 0x00 },   // 0x28  Enter
  { 0x01, 0x00 },   // 0x29  Escape
  { 0x0E, 0x00 },   // 0x2A  Backspace
  { 0x0F, 0x00 },   // 0x2B  Tab
  { 0x39, 0x00 },   // 0x2C  Space
  { 0x0C, 0x00 },   // 0x2D  Minus
  { 0x0D, 0x00 },   // 0x2E  Equals
  { 0x1A, 0x00 },   // 0x2F  Left bracket
  { 0x1B, 0x00 },   // 0x30  Right bracket
  { 0x2B, 0x00 },   // 0x31  Backslash
  { 0x2B, 0x00 },   // 0x32  Non-US hash: same key as Backslash
  { 0x27, 0x00 },   // 0x33  Semicolon
  { 0x28, 0x00 },   // 0x34  Apostrophe
  { 0x29, 0x00 },   // 0x35  Grave accent
  { 0x33, 0x00 },   // 0x36  Comma
  { 0x34, 0x00 },   // 0x37  Period
  { 0x35, 0x00 },   // 0x38  Slash
  { 0x3A, 0x00 },   // 0x39  Caps Lock
  { 0x3B, 0x00 },   // 0x3A  F1
  { 0x3C, 0x00 },   // 0x3B  F2
  { 0x3D, 0x00 },   // 0x3C  F3
  { 0x3E, 0x00 },   // 0x3D  F4
  { 0x3F, 0x00 },   // 0x3E  F5
  { 0x40, 0x00 },   // 0x3F  F6
  { 0x41, 0x00 },   // 0x40  F7
  { 0x42, 0x00 },   // 0x41  F8
  { 0x43, 0x00 },   // 0x42  F9
  { 0x44, 0x00 },   // 0x43  F10
  { 0x57, 0x00 },   // 0x44  F11
  { 0x58, 0x00 },   // 0x45  F12
  { 0xE0, 0x37 },   // 0x46  Print Screen
  { 0x46, 0x00 },   // 0x47  Scroll Lock
  { 0xE1, 0x1D },   // 0x48  Pause: see EmitKeyCode
  { 0xE0, 0x52 },   // 0x49  Insert
  { 0xE0, 0x47 },   // 0x4A  Home
  { 0xE0, 0x49 },   // 0x4B  Page Up
  { 0xE0, 0x53 },   // 0x4C  Delete
  { 0xE0, 0x4F },   // 0x4D  End
  { 0xE0, 0x51 },   // 0x4E  Page Down
  { 0xE0, 0x4D },   // 0x4F  Right Arrow
  { 0xE0, 0x4B },   // 0x50  Left Arrow
  { 0xE0, 0x50 },   // 0x51  Down Arrow
  { 0xE0, 0x48 },   // 0x52  Up Arrow
  { 0x45, 0x00 },   // 0x53  Num Lock
  { 0xE0, 0x35 },   // 0x54  Keypad /
  { 0x37, 0x00 },   // 0x55  Keypad *
  { 0x4A, 0x00 },   // 0x56  Keypad -
  { 0x4E, 0x00 },   // 0x57  Keypad +
  { 0xE0, 0x1C },   // 0x58  Keypad Enter
  { 0x4F, 0x00 },   // 0x59  Keypad 1 End
  { 0x50, 0x00 },   // 0x5A  Keypad 2 Down
  { 0x51, 0x00 },   // 0x5B  Keypad 3 PgDn
  { 0x4B, 0x00 },   // 0x5C  Keypad 4 Left
  { 0x4C, 0x00 },   // 0x5D  Keypad 5
  { 0x4D, 0x00 },   // 0x5E  Keypad 6 Right
  { 0x47, 0x00 },   // 0x5F  Keypad 7 Home
  { 0x48, 0x00 },   // 0x60  Keypad 8 Up
  { 0x49, 0x00 },   // 0x61  Keypad 9 PgUp
  { 0x52, 0x00 },   // 0x62  Keypad 0 Ins
  { 0x53, 0x00 },   // 0x63  Keypad . Del
  { 0x56, 0x00 },   // 0x64  Non-US backslash
  { 0xE0, 0x5D },   // 0x65  Application
  { 0xE0, 0x38 },   // 0x66  (Right Alt)
  { 0xE0, 0x1D },   // 0x67  (Right Control)
  { 0xE0, 0x5B },   // 0x68  (Left GUI)
  { 0xE0, 0x5C },   // 0x69  (Right GUI)
  { 0xE1, 0x1D },   // 0x6A  (Pause sequence, bytes 1-2)
  { 0x45, 0x00 },   // 0x6B  (Pause sequence, byte 3)
  { 0xE0, 0x46 },   // 0x6C  (Break)
};

static_assert (sizeof (ScanCodeTable) / sizeof (ScanCodeTable[0]) == 0x6C - 0x04 + 1, "one entry per usage 0x04-0x6C");

// One entry per modifier bit of report byte 0, bit 0 first.
constexpr MODIFIER_CODE_ENTRY  ModifierCodeTable[ModifierCodeTableEntries] = {
  //  slot  literal        bit modifier        make   / break
  { 0x00, 0x1D },   //  0  Left Control    1D     / 9D
  { 0x00, 0x2A },   //  1  Left Shift      2A     / AA
  { 0x00, 0x38 },   //  2  Left Alt        38     / B8
  { 0x68, 0x00 },   //  3  Left GUI        E0 5B  / E0 DB
  { 0x67, 0x00 },   //  4  Right Control   E0 1D  / E0 9D
  { 0x00, 0x36 },   //  5  Right Shift     36     / B6
  { 0x66, 0x00 },   //  6  Right Alt       E0 38  / E0 B8
  { 0x69, 0x00 },   //  7  Right GUI       E0 5C  / E0 DC
};

static_assert (sizeof (ModifierCodeTable) / sizeof (ModifierCodeTable[0]) == 8, "one entry per modifier bit");

namespace {

enum : UINT8 {
  UsagePauseSequence = 0x6A,     // E1 1D here, 45 in the first byte of the next entry
  UsageBreakSequence = 0x6C,     // E0 46
};

CONST SCAN_CODE_ENTRY &
EntryOf (UINT8 Usage)
{
  return ScanCodeTable[Usage - UsageTableFirst];
}

// Pause and Break send half their sequence at the press and the other half,
// with the break bit, at the release; which of the two is decided anew at
// each with the Control state of that moment.
UINTN
PauseCode (UINT8 *Code)
{
  if (gKbdTranslation.KbdCtrlHeld == 1) {
    Code[0] = EntryOf (UsageBreakSequence).First;
    Code[1] = EntryOf (UsageBreakSequence).Second;
    return 2;
  }
  Code[0] = EntryOf (UsagePauseSequence).First;
  Code[1] = EntryOf (UsagePauseSequence).Second;
  Code[2] = EntryOf (UsagePauseSequence + 1).First;
  return 3;
}

// Stores the bytes in order; the first byte that finds the queue full is
// not kept, and neither is the rest of the code.
VOID
StoreCode (UINT8 *Code, UINTN Length, UINT8 BreakMask)
{
  for (UINTN Index = 0; Index < Length; Index++) {
    Code[Index] |= BreakMask;
  }
  KbcQueueStoreCode (gKbcQueues.KbdDataQueue, Code, Length);
}

} // namespace

VOID
EmitLongKeyCode (
  IN UINT8  Usage,
  IN UINT8  Literal,
  IN UINT8  BreakMask
  )
{
  UINT8 Code[Set2LongestCode];

  if (HostGetsSet2 ()) {
    StoreCode (Code, Set2Code (Usage, Literal, BreakMask, Code), KeyMake);
    return;
  }
  StoreCode (Code, PauseCode (Code), BreakMask);
}
