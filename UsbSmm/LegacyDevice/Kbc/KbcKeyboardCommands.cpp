// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The device commands of the emulated PS/2 keyboard. The keyboard answers
  from its own state: apart from the LEDs, nothing reaches a USB keyboard.

  The keyboard-only slots test for a keyboard and not for the routing, so
  they act also right after 0xD4: the mouse never enters wrap mode, and such
  a command is answered from the keyboard side. 0xF0 after 0xD4 is the
  mouse's remote mode instead (KbcMouseCommands.cpp).

  Caution: the handlers run on the host's writes to port 0x60; a data byte
  may hold any value, a command byte among them.
**/
#include "KbcDeviceCommands.h"
#include "LegacyKeyboardMouse.h"
#include "ReportTranslation.h"
#include "TypematicRate.h"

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

// What a keyboard's power-on, reset and 0xF5/0xF6 give: 500 ms, 10.9 a second.
static_assert (KBC_DEVICE_STATE{}.TypematicDelay == TypematicDelayOf (TypematicDefaultRate), "the delay at load");
static_assert (KBC_DEVICE_STATE{}.TypematicInterval == TypematicIntervalOf (TypematicDefaultRate), "the interval at load");

VOID
RestoreTypematicDefaults ()
{
  gKbcDevice.TypematicDelay    = TypematicDelayOf (TypematicDefaultRate);
  gKbcDevice.TypematicInterval = TypematicIntervalOf (TypematicDefaultRate);
}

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

// Sets 1 and 2 are selected and 0x00 asks for the set. The keyboard has no
// set 3: the data byte 0x03, as any other, is refused with 0xFE and the set
// stays, so a host that asks for set 3 learns that it keeps the set it had.
// The answer to the query is stored after the acknowledge has been served,
// so it follows at the next refill.
VOID
KbdSelectScanCodeSet (
  IN UINT8  Command,
  IN UINT8  Data
  )
{
  if (KbcKeyboardPresent ()) {
    BOOLEAN Taken = (gKbc.KbcPending == 0) || (Data == ScanCodeSetQuery) || (Data == ScanCodeSet1) ||
                    (Data == ScanCodeSet2);

    KbcDeviceReply (KbcKeyboardSide, Taken ? Ps2Ack : Ps2Resend);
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

// Bit 7 of the data byte is ignored; every delay and rate code is taken.
// The new values apply from the next tick of the repeat timer on, also to a
// key that is repeating already.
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
  gKbcDevice.TypematicDelay    = TypematicDelayOf (Data);
  gKbcDevice.TypematicInterval = TypematicIntervalOf (Data);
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
// repeating now stops. As on a PS/2 keyboard, its typematic settings go
// back to their defaults.
VOID
KbdDisable ()
{
  EnableInterfaceAndFlush ();
  gKbcDevice.KbdScanningDisabled = 1;
  gTypematic.RepeatUsage         = 0;
  RestoreTypematicDefaults ();
  AcknowledgeAndFinish ();
}

// Scanning stays as it was: only 0xF4 and 0xFF start a disabled keyboard.
VOID
KbdSetDefaults ()
{
  EnableInterfaceAndFlush ();
  RestoreTypematicDefaults ();
  AcknowledgeAndFinish ();
}

// The typematic settings go back to their defaults and the scan-code set
// to 2. The LEDs flash on and off, as a keyboard's power-on test shows them.
VOID
KbdReset ()
{
  RestoreTypematicDefaults ();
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
