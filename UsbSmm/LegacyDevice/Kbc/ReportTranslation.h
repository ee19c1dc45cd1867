// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The translation of USB boot reports into PS/2 data: keyboard reports into
  set-1 make and break codes in KbdDataQueue, held keys into typematic
  repeats, and mouse reports into 3-byte packets in AuxDataQueue.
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
  UsagePause             = 0x48,   // never repeats; Break while Control is held
  UsageFirstNavigation   = 0x49,   // Insert ... Up Arrow: bracketed by the fake shift
  UsageLastNavigation    = 0x52,   //   while Num Lock is on
  UsageNumLock           = 0x53,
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
  UINT8    KbdNumLockOn = 0;     // flips at every press of Num Lock
  UINT8    KbdCtrlHeld  = 0;     // a Control key is down: Pause sends Break
};

extern KBD_TRANSLATION_STATE  gKbdTranslation;

// The key that repeats and the repeat timer's count. RepeatMark and
// RepeatPhase are set by every press before a tick can read them.
struct TYPEMATIC_REPEAT_STATE {
  UINT8     RepeatUsage     = 0;   // usage of the repeating key, 0 = none
  UINT32    RepeatMark      = 0;   // tick count at the press or at the last repeat
  UINT8     RepeatPhase     = 0;   // 0 = waiting for the delay, 1 = repeating
  UINT32    RepeatTickCount = 0;   // the timer's tick counter, 0 = timer stopped
  UINT8     RepeatWanted    = 0;   // set by a tick that wants the timer to keep running
};

extern TYPEMATIC_REPEAT_STATE  gTypematic;

//
// Scan codes of set 1. An entry whose first byte is 0xE0 or 0xE1 stands for
// both bytes; any other entry for its first byte alone.
//
struct SCAN_CODE_ENTRY {
  UINT8    First;
  UINT8    Second;
};

constexpr UINTN  ScanCodeTableEntries     = 105;   // usages 0x04-0x6C
constexpr UINTN  ModifierCodeTableEntries = 8;     // one per bit of report byte 0

// A non-zero literal is the code itself; otherwise the code of the
// ScanCodeTable entry of usage Slot.
struct MODIFIER_CODE_ENTRY {
  UINT8    Slot;
  UINT8    Literal;
};

extern const SCAN_CODE_ENTRY      ScanCodeTable[ScanCodeTableEntries];
extern const MODIFIER_CODE_ENTRY  ModifierCodeTable[ModifierCodeTableEntries];

// The longest set-2 code: Pause, E1 14 77 E1 F0 14 F0 77.
constexpr UINTN  Set2LongestCode = 8;

/**
  The set-2 form of the code that EmitKeyCode (Usage, Literal, BreakMask)
  stores in set 1: the same key, make or break. Pause and Break give their
  whole sequence at the press and nothing at the release.

  @param Code  room for Set2LongestCode bytes.
  @return      the number of bytes stored in Code (0: nothing to send).
**/
UINTN Set2Code (UINT8 Usage, UINT8 Literal, UINT8 BreakMask, UINT8 *Code);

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

/**
  Stores one code into KbdDataQueue, in the form the host gets: set-1 codes
  while the controller translates (bit 6 of the command byte) or the keyboard
  is in set 1, set-2 codes (Set2Code) otherwise. A full queue keeps what it
  holds and drops the rest of the code.

  @param Usage      usage whose ScanCodeTable code is stored, when Literal is 0.
                    Pause stores Break (E0 46) while a Control key is held,
                    else E1 1D 45.
  @param Literal    non-zero: the one-byte code to store instead.
  @param BreakMask  KeyMake, or KeyBreak to OR into every byte.
**/
inline VOID EmitKeyCode (UINT8 Usage, UINT8 Literal, UINT8 BreakMask);

// The codes EmitKeyCode leaves to ScanCodes.cpp: set 2, and the Pause
// sequences of set 1.
VOID EmitLongKeyCode (UINT8 Usage, UINT8 Literal, UINT8 BreakMask);

// The host reads set 2 only when it has switched translation off, as a
// controller passes the keyboard's own codes through then; with translation
// on (after load) it gets set 1 whichever set the keyboard is in.
inline BOOLEAN
HostGetsSet2 ()
{
  return ((gKbc.KbcCommandByte & KbcCmdByteTranslate) == 0) && (gKbcDevice.KbdScanCodeSet == 2);
}

// The usages ScanCodeTable covers, and the set-1 prefixes of the codes
// with a second byte.
enum : UINT8 {
  UsageTableFirst   = 0x04,
  UsageTableLast    = 0x6C,
  ScanCodeExtended  = 0xE0,
  ScanCodeExtended1 = 0xE1,
};

// Inline for the one- and two-byte set-1 codes, which a report's keys mostly
// are: every key of every report comes here.
inline VOID
EmitKeyCode (UINT8 Usage, UINT8 Literal, UINT8 BreakMask)
{
  if (HostGetsSet2 () || ((Literal == 0) && (Usage == UsagePause))) {
    EmitLongKeyCode (Usage, Literal, BreakMask);
    return;
  }
  UINT8 Code[2] = { (UINT8)(Literal | BreakMask), 0 };
  UINTN Length  = 1;
  if (Literal == 0) {
    if ((Usage < UsageTableFirst) || (Usage > UsageTableLast)) {
      return;
    }
    CONST SCAN_CODE_ENTRY &Entry = ScanCodeTable[Usage - UsageTableFirst];
    Code[0] = (UINT8)(Entry.First | BreakMask);
    if ((Entry.First == ScanCodeExtended) || (Entry.First == ScanCodeExtended1)) {
      Code[1] = (UINT8)(Entry.Second | BreakMask);
      Length  = 2;
    }
  }
  KbcQueueStoreCode (gKbcQueues.KbdDataQueue, Code, Length);
}

/**
  One tick of the repeat timer, after the timer has counted RepeatTickCount
  up and cleared RepeatWanted: re-emits the make code of RepeatUsage once
  its delay or interval has passed. Leaves RepeatWanted 0 when no key can
  repeat, which lets the timer stop.
**/
VOID TypematicTick ();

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
