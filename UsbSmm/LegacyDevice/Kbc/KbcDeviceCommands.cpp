// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  KbcDeviceCommandTable: slot i serves the byte 0xE6 + i written to port
  0x60 while no device command waits for its data. Here are also the slots
  that serve either device, choosing the mouse after 0xD4 and the keyboard
  otherwise without looking at presence, the answer to a byte that is no
  command of the device it reaches, and the reply steps that all device
  commands share.

  Caution: the handlers run on the host's writes to port 0x60; a data byte
  may hold any value, a command byte among them.
**/
#include "KbcDeviceCommands.h"

KBC_DEVICE_STATE  gKbcDevice;

VOID
KbcDeviceReply (
  IN KBC_DEVICE_SIDE  Side,
  IN UINT8            Byte
  )
{
  KbcQueueStore ((Side == KbcAuxSide) ? gKbcQueues.AuxReplyQueue : gKbcQueues.KbdReplyQueue, Byte);
}

VOID
KbcDeviceFinish (
  IN KBC_DEVICE_SIDE  Side
  )
{
  gKbc.KbcPending = 0;
  if (Side == KbcAuxSide) {
    KbcServeAuxReply ();
  } else {
    KbcServeKbdReply ();
  }
}

// The acknowledge of the first call is served before the command starts to
// wait: once a command is pending, a reply no longer goes ahead of an
// unread data byte.
BOOLEAN
KbcDeviceAwaitData (
  IN KBC_DEVICE_SIDE  Side,
  IN UINT8            Command
  )
{
  if (gKbc.KbcPending == 0) {
    if (Side == KbcAuxSide) {
      KbcServeAuxReply ();
    } else {
      KbcServeKbdReply ();
    }
    gKbc.KbcPending = (UINT16)(KbcPendingDevice | Command);
    return TRUE;
  }
  KbcDeviceFinish (Side);
  return FALSE;
}

VOID
KbcDeviceRefuse (
  IN KBC_DEVICE_SIDE  Side
  )
{
  KbcDeviceReply (Side, Ps2Resend);
  KbcDeviceFinish (Side);
}

// A byte below 0xE6, or a slot that neither device uses, reaching the device
// as a command (a data byte goes to the command that waits for it and never
// comes here). PS/2 keyboards and mice answer such a byte with 0xFE, and
// drivers probe with bytes that only some devices know (0xE1 for a pointing
// stick, 0xE8 for a keyboard's identity): silence would cost them their whole
// timeout. The keyboard answers once one has been connected, as its own
// commands do; the mouse answers as all of its commands do, connected or not.
// The byte ends the 0xD4 routing as any device command does.
VOID
KbcUnknownDeviceCommand (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  if (KbcAuxRouted ()) {
    KbcDeviceRefuse (KbcAuxSide);
  } else if (KbcKeyboardPresent ()) {
    KbcDeviceRefuse (KbcKeyboardSide);
  }
  KbcClearLastCommand ();
}

namespace {

// A slot that the mouse alone knows: without 0xD4 the byte reaches the
// keyboard, which refuses it. Once the mouse's command waits for its data
// byte, the byte is that data with or without the routing, and the mouse's
// handler decides.
template <KBC_COMMAND_HANDLER MousePath>
VOID
MouseOnly (UINT8 Command, UINT8 Data)
{
  if (KbcAuxRouted () || (gKbc.KbcPending != 0)) {
    MousePath (Command, Data);
  } else {
    KbcUnknownDeviceCommand (Command, Data);
  }
}

// 0xEA: the mouse's stream mode; the keyboard has no such command.
VOID
StreamMode (UINT8 Command, UINT8 Data)
{
  if (KbcAuxRouted ()) {
    MouseSetStreamMode ();
    KbcClearLastCommand ();
  } else {
    KbcUnknownDeviceCommand (Command, Data);
  }
}

// 0xF0: remote mode after 0xD4, which the mouse refuses; the keyboard's
// scan-code set otherwise. Its data byte always belongs to the keyboard:
// only the keyboard's 0xF0 waits for one.
VOID
ScanCodeSetOrRemoteMode (UINT8 Command, UINT8 Data)
{
  if (KbcAuxRouted () && (gKbc.KbcPending == 0)) {
    MouseSetRemoteMode ();
    KbcClearLastCommand ();
  } else {
    KbdSelectScanCodeSet (Command, Data);
  }
}

// A slot that serves either device: the mouse path after 0xD4, the keyboard
// path otherwise; neither path looks at presence.
template <VOID (*KeyboardPath) (), VOID (*MousePath) ()>
VOID
EitherDevice (UINT8 /* Command */, UINT8 /* Data */)
{
  if (KbcAuxRouted ()) {
    MousePath ();
  } else {
    KeyboardPath ();
  }
  KbcClearLastCommand ();
}

// The mouse's first call keeps the routing, so that the sample rate reaches
// the mouse with or without a second 0xD4. Each call picks its device
// anew: a data byte that comes without the routing goes to the keyboard.
VOID
SetRate (UINT8 Command, UINT8 Data)
{
  if (KbcAuxRouted ()) {
    if (MouseSetSampleRate (Command, Data)) {
      return;
    }
  } else {
    KbdSetTypematicRate (Command, Data);
  }
  KbcClearLastCommand ();
}

} // namespace

// The opening test of a slot: keyboard = a keyboard is present (the routing
// is not looked at); mouse = 0xD4 came just before, and without it the
// keyboard refuses the byte; either = the mouse after 0xD4, else the
// keyboard; none = neither device has the command, and the one it reaches
// refuses it.
constexpr KBC_COMMAND_HANDLER  KbcDeviceCommandTable[KbcDeviceCommandTableEntries] = {
  // handler                                             byte command                              opening test
  MouseOnly<MouseSetScaling1To1>,                       // 0xE6 set scaling 1:1                      mouse
  MouseOnly<MouseSetScaling2To1>,                       // 0xE7 set scaling 2:1                      mouse
  MouseOnly<MouseSetResolution>,                        // 0xE8 set resolution (data byte)           mouse
  MouseOnly<MouseStatusRequest>,                        // 0xE9 status request                       mouse
  StreamMode,                                           // 0xEA set stream mode                      mouse
  MouseOnly<MouseReadData>,                             // 0xEB read data                            mouse
  EitherDevice<KbdResetWrapMode, MouseResetWrapMode>,   // 0xEC reset wrap mode                      either
  KbdSetIndicators,                                     // 0xED set indicators (data byte)           keyboard
  KbdEcho,                                              // 0xEE echo                                 keyboard
  KbcUnknownDeviceCommand,                              // 0xEF no command                           none
  ScanCodeSetOrRemoteMode,                              // 0xF0 scan-code set (data byte) / remote   keyboard / mouse
  KbcUnknownDeviceCommand,                              // 0xF1 no command                           none
  EitherDevice<KbdIdentify, MouseIdentify>,             // 0xF2 identify                             either
  SetRate,                                              // 0xF3 typematic / sample rate (data byte)  either
  EitherDevice<KbdEnable, MouseEnable>,                 // 0xF4 enable                               either
  EitherDevice<KbdDisable, MouseDisable>,               // 0xF5 disable                              either
  EitherDevice<KbdSetDefaults, MouseSetDefaults>,       // 0xF6 set defaults                         either
  KbdSetAllKeys,                                        // 0xF7 set all keys typematic               keyboard
  KbdSetAllKeys,                                        // 0xF8 set all keys make/break              keyboard
  KbdSetAllKeys,                                        // 0xF9 set all keys make                    keyboard
  KbdSetAllKeys,                                        // 0xFA set all keys typematic/make/break    keyboard
  KbdSetKeyTypematic,                                   // 0xFB set key typematic (data byte)        keyboard
  KbdSetKeyType,                                        // 0xFC set key make/break (data byte)       keyboard
  KbdSetKeyType,                                        // 0xFD set key make (data byte)             keyboard
  KbdResend,                                            // 0xFE resend                               keyboard
  EitherDevice<KbdReset, MouseReset>,                   // 0xFF reset                                either
};

static_assert (sizeof (KbcDeviceCommandTable) / sizeof (KbcDeviceCommandTable[0]) == 0xFF - 0xE6 + 1, "one slot per byte 0xE6-0xFF");
