// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The device commands of the emulated PS/2 keyboard. The keyboard answers
  from its own state: apart from the LEDs, nothing reaches a USB keyboard.

  The keyboard-only slots test for a keyboard and not for the routing, so
  they act also right after 0xD4: the mouse never enters wrap or remote
  mode, and such a command is answered from the keyboard side.

  Caution: the handlers run on the host's writes to port 0x60; a data byte
  may hold any value, a command byte among them.
**/
#include "KbcDeviceCommands.h"
#include "LegacyKeyboardMouse.h"
#include "ReportTranslation.h"

namespace {

// Data bytes of 0xF0.
enum : UINT8 {
  ScanCodeSetQuery = 0x00,       // asks for the current set
  ScanCodeSet1     = 0x01,
  ScanCodeSet2     = 0x02,
};

VOID
Acknowledge ()
{
  KbcDeviceReply (KbcKeyboardSide, Ps2Ack);
}

VOID
AcknowledgeAndFinish ()
{
  Acknowledge ();
  KbcDeviceFinish (KbcKeyboardSide);
}

// clang-format off
// Typematic delay in repeat-timer ticks, by the delay code in bits 5-6 of the
// data byte of 0xF3: (code + 1) x 250 ms.
constexpr UINT8  TypematicDelayTable[4] = {
  //  250  500  750  1000 ms
      3,   7,   11,  15,
};

// Typematic interval in repeat-timer ticks, by the rate code in bits 0-4 of
// the same byte: code 0 is 30 characters per second, code 31 is 2.
constexpr UINT8  TypematicIntervalTable[32] = {
  //  0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15
      1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  3,  3,  3,  4,  4,
  // 16  17  18  19  20  21  22  23  24  25  26  27  28  29  30  31
      5,  5,  5,  5,  7,  7,  8,  8,  8, 11, 11, 11, 17, 17, 17, 17,
};
// clang-format on

static_assert (sizeof (TypematicDelayTable) == 4, "one entry per delay code");
static_assert (sizeof (TypematicIntervalTable) == 32, "one entry per rate code");

// A setting below its floor is not taken: the repeat timer cannot follow
// the shortest delays and the fastest rates.
constexpr UINT8  TypematicDelayFloor    = 6;     // taken only when greater
constexpr UINT8  TypematicIntervalFloor = 3;     // taken only when greater

} // namespace

VOID
KbdSetIndicators (
  IN UINT8  Command,
  IN UINT8  Data
  )
{
  if (KbcKeyboardPresent ()) {
    Acknowledge ();
    if (!KbcDeviceAwaitData (KbcKeyboardSide, Command)) {
      KbdSetLeds (Data);
    }
  }
  KbcClearLastCommand ();
}

VOID
KbdEcho (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  if (KbcKeyboardPresent ()) {
    KbcDeviceReply (KbcKeyboardSide, Ps2Echo);
    KbcDeviceFinish (KbcKeyboardSide);
  }
  KbcClearLastCommand ();
}

// Sets 1 and 2 are selected; set 3 and any other byte are acknowledged and
// change nothing. The answer to the query is stored after the acknowledge
// has been served, so it follows at the next refill.
VOID
KbdSelectScanCodeSet (
  IN UINT8  Command,
  IN UINT8  Data
  )
{
  if (KbcKeyboardPresent ()) {
    Acknowledge ();
    if (!KbcDeviceAwaitData (KbcKeyboardSide, Command)) {
      if (Data == ScanCodeSetQuery) {
        KbcDeviceReply (KbcKeyboardSide, gKbcDevice.KbdScanCodeSet);
      } else if ((Data == ScanCodeSet1) || (Data == ScanCodeSet2)) {
        gKbcDevice.KbdScanCodeSet = Data;
      }
    }
  }
  KbcClearLastCommand ();
}

// 0xF7-0xFA: per-key modes are not emulated; the scan codes already waiting
// are dropped, as a keyboard clears its buffer on these commands.
VOID
KbdSetAllKeys (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  if (KbcKeyboardPresent ()) {
    KbcQueueFlush (gKbcQueues.KbdDataQueue);
    AcknowledgeAndFinish ();
  }
  KbcClearLastCommand ();
}

// The key named by the data byte is not used.
VOID
KbdSetKeyTypematic (
  IN UINT8  Command,
  IN UINT8  /* Data */
  )
{
  if (KbcKeyboardPresent ()) {
    KbcQueueFlush (gKbcQueues.KbdDataQueue);
    Acknowledge ();
    KbcDeviceAwaitData (KbcKeyboardSide, Command);
  }
  KbcClearLastCommand ();
}

// 0xFC, 0xFD: the key named by the data byte is not used.
VOID
KbdSetKeyType (
  IN UINT8  Command,
  IN UINT8  /* Data */
  )
{
  if (KbcKeyboardPresent ()) {
    Acknowledge ();
    KbcDeviceAwaitData (KbcKeyboardSide, Command);
  }
  KbcClearLastCommand ();
}

// Resends the byte last loaded into the output buffer, read or not, from
// whichever side it came.
VOID
KbdResend (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  if (KbcKeyboardPresent ()) {
    KbcDeviceReply (KbcKeyboardSide, gKbc.KbcOutputByte);
    KbcDeviceFinish (KbcKeyboardSide);
  }
  KbcClearLastCommand ();
}

VOID
KbdResetWrapMode ()
{
  AcknowledgeAndFinish ();
}

// An MF2 keyboard: AB 83, which the controller's translation turns into
// AB 41.
VOID
KbdIdentify ()
{
  BOOLEAN Translated = (gKbc.KbcCommandByte & KbcCmdByteTranslate) != 0;

  Acknowledge ();
  KbcDeviceReply (KbcKeyboardSide, Ps2KeyboardId1);
  KbcDeviceReply (KbcKeyboardSide, Translated ? Ps2KeyboardId2 : Ps2KeyboardId2Native);
  KbcDeviceFinish (KbcKeyboardSide);
}

// Bit 7 of the data byte is ignored. The new values apply from the next tick
// of the repeat timer on, also to a key that is repeating already.
VOID
KbdSetTypematicRate (
  IN UINT8  Command,
  IN UINT8  Data
  )
{
  Acknowledge ();
  if (KbcDeviceAwaitData (KbcKeyboardSide, Command)) {
    return;
  }
  UINT8 Delay    = TypematicDelayTable[(Data >> 5) & 0x03];
  UINT8 Interval = TypematicIntervalTable[Data & 0x1F];
  if (Delay > TypematicDelayFloor) {
    gKbcDevice.TypematicDelay = Delay;
  }
  if (Interval > TypematicIntervalFloor) {
    gKbcDevice.TypematicInterval = Interval;
  }
}

namespace {

// Enable, disable and set defaults all enable the keyboard interface and
// drop the scan codes already waiting.
VOID
EnableInterfaceAndFlush ()
{
  gKbc.KbcKbdDisabled = 0;
  gKbc.KbcCommandByte &= (UINT8)~KbcCmdByteKbdDisabled;
  KbcQueueFlush (gKbcQueues.KbdDataQueue);
}

} // namespace

VOID
KbdEnable ()
{
  EnableInterfaceAndFlush ();
  gKbcDevice.KbdScanningDisabled = 0;
  AcknowledgeAndFinish ();
}

// A disabled keyboard stops scanning, as drivers expect while they probe
// it: keys pressed until 0xF4 (or 0xFF) are lost, not queued, and a key
// repeating now stops.
VOID
KbdDisable ()
{
  EnableInterfaceAndFlush ();
  gKbcDevice.KbdScanningDisabled = 1;
  gTypematic.RepeatUsage         = 0;
  AcknowledgeAndFinish ();
}

// Scanning stays as it was: only 0xF4 and 0xFF start a disabled keyboard.
VOID
KbdSetDefaults ()
{
  EnableInterfaceAndFlush ();
  AcknowledgeAndFinish ();
}

// The typematic settings survive a reset; the scan-code set goes back to 2.
// The LEDs flash on and off, as a keyboard's power-on test shows them.
VOID
KbdReset ()
{
  gKbcDevice.KbdScanningDisabled = 0;
  gKbcDevice.KbdScanCodeSet      = ScanCodeSet2;
  gKbc.KbcKbdDisabled = 0;
  gKbc.KbcCommandByte &= (UINT8)~KbcCmdByteKbdDisabled;
  KbcQueueFlush (gKbcQueues.KbdDataQueue);
  KbcQueueFlush (gKbcQueues.KbdReplyQueue);
  Acknowledge ();
  KbcDeviceReply (KbcKeyboardSide, Ps2SelfTestPassed);
  KbcDeviceFinish (KbcKeyboardSide);
  KbdSetLeds (Ps2LedAll);
  KbdSetLeds (0);
}
