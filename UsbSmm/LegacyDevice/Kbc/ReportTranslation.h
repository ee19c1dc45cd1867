// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The translation of USB boot reports into PS/2 data: keyboard reports into
  the make and break codes of a PS/2 keyboard in KbdDataQueue (set 2, which
  the controller translates into set 1 unless the host has switched that
  off), held keys into typematic repeats, and mouse reports into 3-byte
  packets in AuxDataQueue.
**/
#ifndef REPORT_TRANSLATION_H_
#define REPORT_TRANSLATION_H_

#include "UsbSmmUefi/Uefi.h"
#include "Kbc.h"

// The boot formats: a keyboard report is 8 bytes, a mouse report 3 (buttons,
// X, Y). Bytes a device sends beyond them are not boot format and are never
// read; a report shorter than them is not taken at all.
constexpr UINTN  BootReportSize      = 8;
constexpr UINTN  MouseBootReportSize = 3;

// Layout of a HID boot keyboard report.
enum : UINT8 {
  KbdReportModifiers   = 0,      // bit 0 Left Control ... bit 7 Right GUI
  KbdReportReserved    = 1,      // only compared
  KbdReportFirstKey    = 2,      // key slots 2-7: usages of the keys held, 0 = empty
  KbdReportKeySlots    = 6,
};

// Modifier bits of report byte 0.
enum : UINT8 {
  KbdModifierLeftControl  = 0x01,
  KbdModifierRightControl = 0x10,
};

// HID usages (Keyboard/Keypad page) with a rule of their own.
enum : UINT8 {
  UsageErrorRollOver     = 0x01,   // every slot holds it while too many keys are down
  UsageFirstTranslated   = 0x04,   // usages 0x04 (A) to 0x65 make scan codes
  UsageLastTranslated    = 0x65,   // Application
  UsagePrintScreen       = 0x46,   // SysRq while Alt is held; a fake shift when alone
  UsagePause             = 0x48,   // never repeats; Break while Control is held
  UsageFirstNavigation   = 0x49,   // Insert ... Up Arrow: bracketed by fake shifts
  UsageLastNavigation    = 0x52,   //   by Num Lock and the shifts held
  UsageNumLock           = 0x53,
  UsageKeypadSlash       = 0x54,   // bracketed by fake shifts while a shift is held
};

enum : UINT8 {
  KeyMake  = 0x00,
  KeyBreak = 0x80,                 // ORed into every byte of a break code
};

// The report buffers that the USB keyboard and mouse completions fill, only
// ever with a whole boot report: a keyboard's fills both, a mouse's the first
// MouseBootReportSize bytes of CurrentReport.
struct LEGACY_REPORT_BUFFERS {
  UINT8    CurrentReport[BootReportSize]  = {};   // the report just received
  UINT8    PreviousReport[BootReportSize] = {};   // the same keyboard's report before it
};

extern LEGACY_REPORT_BUFFERS  gLegacyReports;

// One for all keyboards: each keyboard's reports are compared with its own
// previous report, but Num Lock and Control are shared.
struct KBD_TRANSLATION_STATE {
  UINT8    KbdNumLockOn     = 0;   // flips at every press of Num Lock
  UINT8    KbdCtrlHeld      = 0;   // a Control key is down: Pause sends Break
};

extern KBD_TRANSLATION_STATE  gKbdTranslation;

// The key that repeats and the repeat timer's count. RepeatMark,
// RepeatDueFrom and RepeatPhase are set by every press before a tick can
// read them.
struct TYPEMATIC_REPEAT_STATE {
  UINT8     RepeatUsage     = 0;   // usage of the repeating key, 0 = none
  UINT32    RepeatMark      = 0;   // tick count at the press or at the last repeat (no PM timer)
  UINT32    RepeatDueFrom   = 0;   // PM timer at the press, or when the last repeat was due
  UINT8     RepeatTimed     = 0;   // 1: RepeatDueFrom was read from the PM timer
  UINT8     RepeatPhase     = 0;   // 0 = waiting for the delay, 1 = repeating
  UINT32    RepeatTickCount = 0;   // the timer's tick counter, 0 = timer stopped
  UINT8     RepeatWanted    = 0;   // set by a tick that wants the timer to keep running
};

extern TYPEMATIC_REPEAT_STATE  gTypematic;

/**
  Translates CurrentReport against PreviousReport into make and break codes
  in KbdDataQueue, in this order: breaks of released keys, breaks of released
  modifiers, makes of pressed modifiers, makes of pressed keys; then refills
  the output buffer. A report identical to the previous one stores nothing.

  @retval TRUE   CurrentReport is the keys' state: the caller keeps it as this
                 keyboard's previous report.
  @retval FALSE  CurrentReport holds ErrorRollOver and stored nothing. It says
                 nothing about the keys, so the caller keeps the keyboard's
                 previous report as it was: keys held through the rollover
                 are not pressed again, and keys released during it still
                 break with the next report.
**/
BOOLEAN TranslateKeyboardReport ();

//
// The keyboard's codes (ScanCodeSet2.cpp) and the controller's translation
// of them into set 1 (KbcTranslation.cpp), which the host gets unless it has
// switched the translation off.
//

// What a key sends besides its entry's code.
enum : UINT8 {
  KeyPlain     = 0,   // the entry's code alone
  KeyBracketed = 1,   // may come with fake shifts (Set2FakeShifts); Print Screen is SysRq with Alt
  KeyLong      = 2,   // Pause's sequence; F7, whose code lies above the controller's table
};

// A set-2 code: Key alone (Prefix 0), or Prefix (E0; E1 for Pause) and Key.
struct KEY_CODE_ENTRY {
  UINT8    Prefix;
  UINT8    Key;
  UINT8    Rule;      // KeyPlain, KeyBracketed or KeyLong
};

// The usages ScanCodeSet2Table covers: the keys 0x04-0x65 and four slots
// for the modifiers that have an E0 code.
enum : UINT8 {
  UsageTableFirst = 0x04,
  UsageTableLast  = 0x69,
};

constexpr UINTN  ScanCodeTableEntries     = UsageTableLast - UsageTableFirst + 1;
constexpr UINTN  ModifierCodeTableEntries = 8;     // one per bit of report byte 0

// A non-zero literal is the one-byte set-2 code itself; otherwise the code
// of the ScanCodeSet2Table entry of usage Slot.
struct MODIFIER_CODE_ENTRY {
  UINT8    Slot;
  UINT8    Literal;
};

extern const KEY_CODE_ENTRY       ScanCodeSet2Table[ScanCodeTableEntries];
extern const MODIFIER_CODE_ENTRY  ModifierCodeTable[ModifierCodeTableEntries];

// Bytes of set 2 with a meaning of their own.
enum : UINT8 {
  Set2Extended    = 0xE0,   // prefix of the keys the first PC keyboard did not have
  Set2BreakPrefix = 0xF0,   // before the last byte of a break code
  Set2F7          = 0x83,   // F7: above the controller's 128 codes, as SysRq is
  Set2SysRq       = 0x84,   // SysRq, the one key code above 0x80 besides F7
};

// The longest code of one key event: Pause, E1 14 77 E1 F0 14 F0 77, or a
// navigation key pressed with both shifts held, E0 F0 12 E0 F0 59 E0 x.
constexpr UINTN  KeyCodeLongest = 8;

/**
  The keyboard's set-2 code of one key without fake shifts: what a press, a
  release or a typematic repeat of it sends. Pause sends its sequence, or
  Break's while a Control key is held, whole at the press and nothing at
  the release; Print Screen is SysRq while an Alt key is held.

  @param Code  room for KeyCodeLongest bytes.
  @return      the number of bytes stored in Code (0: nothing to send).
**/
UINTN Set2KeyCode (UINT8 Usage, BOOLEAN Break, UINT8 *Code);

/**
  The fake shifts that go before the make (Break FALSE) or after the break
  (Break TRUE) of Usage, as Num Lock and the modifiers held decide: E0 12
  around Print Screen alone, and around a navigation key while Num Lock is on
  and no shift is held; the shifts held released before a navigation key
  while Num Lock is off, and before keypad slash, and pressed again after it.

  @param Code  room for the fake shifts (KeyCodeLongest with the key's code).
  @return      the number of bytes stored in Code.
**/
UINTN Set2FakeShifts (UINT8 Usage, BOOLEAN Break, UINT8 *Code);

// The controller's table: the set-1 code of each set-2 code below 0x80.
constexpr UINTN  KbcTranslationEntries = 0x80;
extern const UINT8  KbcTranslationTable[KbcTranslationEntries];

/**
  Translates the set-2 bytes of one whole code into set 1 in place: an F0
  is dropped and sets bit 7 of the byte after it. A code always holds its
  F0s and the bytes after them, so nothing carries over to the next code.

  @return  the length of the set-1 code (at most Length).
**/
UINTN KbcTranslateCode (UINT8 *Code, UINTN Length);

// The host gets the keyboard's set 2 as it is only when it has switched the
// translation off and the keyboard is in set 2. With translation on (after
// load) it gets set 1 whichever set the keyboard is in: a controller would
// translate a keyboard's set 1 once more into nonsense, and no host wants
// that.
inline BOOLEAN
HostGetsSet2 ()
{
  return ((gKbc.KbcCommandByte & KbcCmdByteTranslate) == 0) && (gKbcDevice.KbdScanCodeSet == 2);
}

/**
  Stores one whole code of the keyboard (set 2) into KbdDataQueue, translated
  into set 1 unless the host gets set 2. A full queue keeps what it holds and
  drops the rest of the code.
**/
VOID StoreKeyboardCode (UINT8 *Code, UINTN Length);

// The codes EmitKeyCode and EmitKeyEvent leave to ScanCodes.cpp: those of
// the keys that are not KeyPlain, without and with their fake shifts.
VOID EmitLongKeyCode (UINT8 Usage, UINT8 BreakMask);
VOID EmitBracketedKey (UINT8 Usage, UINT8 BreakMask);

// Stores a plain code (Prefix 0 or E0, Key below 0x80) in the form the host
// gets. The set-2 code is the prefix, F0 for a break, and the key; the
// controller's translation makes one byte of the last two, which is done
// here without writing the F0 first. A set-1 code is stored with its
// length known, so that the store of the usual form needs no loop.
inline VOID
EmitPlainCode (UINT8 Prefix, UINT8 Key, UINT8 BreakMask)
{
  if (HostGetsSet2 ()) {
    UINT8 Code[3] = { Prefix, Set2BreakPrefix, Key };
    UINTN Length  = 3;
    if (BreakMask == KeyMake) {
      Code[1] = Key;
      Length  = 2;
    }
    UINTN Start = (Prefix == 0) ? 1 : 0;
    KbcQueueStoreCode (gKbcQueues.KbdDataQueue, Code + Start, Length - Start);
    return;
  }
  UINT8 Code[2] = { Prefix, (UINT8)(KbcTranslationTable[Key] | BreakMask) };
  if (Prefix == 0) {
    KbcQueueStoreCode (gKbcQueues.KbdDataQueue, Code + 1, 1);
    return;
  }
  KbcQueueStoreCode (gKbcQueues.KbdDataQueue, Code, 2);
}

/**
  Stores the code of one key, without fake shifts, into KbdDataQueue in the
  form the host gets (StoreKeyboardCode): what a typematic repeat sends.

  Inline, as is EmitKeyEvent, for the one- and two-byte codes, which a
  report's keys mostly are: every key of every report comes here.

  @param Usage      usage whose code (Set2KeyCode) is stored, when Literal is 0.
  @param Literal    non-zero: the one-byte set-2 code to store instead (below 0x80).
  @param BreakMask  KeyMake, or KeyBreak for the break code.
**/
inline VOID
EmitKeyCode (UINT8 Usage, UINT8 Literal, UINT8 BreakMask)
{
  if (Literal != 0) {
    EmitPlainCode (0, Literal, BreakMask);
    return;
  }
  if ((Usage < UsageTableFirst) || (Usage > UsageTableLast)) {
    return;
  }
  CONST KEY_CODE_ENTRY &Entry = ScanCodeSet2Table[Usage - UsageTableFirst];
  if (Entry.Rule != KeyPlain) {
    EmitLongKeyCode (Usage, BreakMask);
    return;
  }
  EmitPlainCode (Entry.Prefix, Entry.Key, BreakMask);
}

/**
  Stores the code of a press (KeyMake) or release (KeyBreak) of Usage, with
  its fake shifts, into KbdDataQueue as one code.

  @param Usage  a key, 0x04-0x65.
**/
inline VOID
EmitKeyEvent (UINT8 Usage, UINT8 BreakMask)
{
  CONST KEY_CODE_ENTRY &Entry = ScanCodeSet2Table[Usage - UsageTableFirst];

  if (Entry.Rule != KeyPlain) {
    EmitBracketedKey (Usage, BreakMask);
    return;
  }
  EmitPlainCode (Entry.Prefix, Entry.Key, BreakMask);
}

/**
  One tick of the repeat timer, after the timer has counted RepeatTickCount
  up and cleared RepeatWanted: re-emits the make code of RepeatUsage once
  its delay or interval has passed. Leaves RepeatWanted 0 when no key can
  repeat, which lets the timer stop.
**/
VOID TypematicTick ();
// A press: the repeat's delay starts now.
VOID TypematicMarkPress ();

/**
  @retval TRUE  RepeatUsage names a key that repeats: the timer is needed for
                its typematic timing.
**/
BOOLEAN TypematicKeyRepeats ();

/**
  Turns the mouse report in CurrentReport into one 3-byte PS/2 packet in
  AuxDataQueue, scaled by the mouse's resolution and scaling, and refills
  the output buffer. Does nothing at all until the host has set the mouse
  to its defaults or reset it; while reporting is off (until 0xF4) the
  movement is dropped and only the refill runs.
**/
VOID TranslateMouseReport ();

/**
  @retval TRUE  AuxDataQueue has room for a whole packet (3 bytes).
**/
BOOLEAN MouseQueueHasRoom ();

#endif // REPORT_TRANSLATION_H_
