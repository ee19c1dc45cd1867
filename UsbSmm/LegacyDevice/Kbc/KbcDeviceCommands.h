// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The device commands of the emulated PS/2 keyboard and mouse: the reply
  steps they share, the handlers of the slots that serve one device, and the
  keyboard and mouse paths of the slots that serve either.

  A handler has the form handler(command, data). A command that takes a
  data byte is called twice: first with nothing pending, then with the
  pending command and the host's next byte to port 0x60 as its data.
**/
#ifndef KBC_DEVICE_COMMANDS_H_
#define KBC_DEVICE_COMMANDS_H_

#include "Kbc.h"

enum KBC_DEVICE_SIDE : UINT8 {
  KbcKeyboardSide,               // replies through KbdReplyQueue
  KbcAuxSide,                    // replies through AuxReplyQueue, bit 5 and IRQ12
};

// Device replies.
enum : UINT8 {
  Ps2Ack               = 0xFA,
  Ps2Resend            = 0xFE,   // the answer to a byte that is no command or argument of the device
  Ps2SelfTestPassed    = 0xAA,
  Ps2Echo              = 0xEE,
  Ps2KeyboardId1       = 0xAB,   // MF2 keyboard, translated: AB 41
  Ps2KeyboardId2       = 0x41,
  Ps2KeyboardId2Native = 0x83,   // the same, untranslated: AB 83
  Ps2MouseId           = 0x00,   // standard mouse, no wheel
};

/**
  Stores one reply byte into the reply queue of Side.
**/
VOID KbcDeviceReply (KBC_DEVICE_SIDE Side, UINT8 Byte);

/**
  Ends a command: nothing pending, then serves the reply queue of Side.
**/
VOID KbcDeviceFinish (KBC_DEVICE_SIDE Side);

/**
  The two-call convention of a command with a data byte, after the reply of
  both calls has been stored. First call: serves the reply and waits for the
  data byte. Second call: ends the command.

  @retval TRUE   first call: the command now waits for its data byte.
  @retval FALSE  second call: the caller uses the data byte.
**/
BOOLEAN KbcDeviceAwaitData (KBC_DEVICE_SIDE Side, UINT8 Command);

/**
  Refuses the byte just written, as a PS/2 device does: 0xFE (resend) from
  Side, and the command ends.
**/
VOID KbcDeviceRefuse (KBC_DEVICE_SIDE Side);

//
// Keyboard: the slots that test for a keyboard, and the keyboard paths of
// the slots that serve either device.
//
VOID KbdSetIndicators (UINT8 Command, UINT8 Data);       // 0xED
VOID KbdEcho (UINT8 Command, UINT8 Data);                // 0xEE
VOID KbdSelectScanCodeSet (UINT8 Command, UINT8 Data);   // 0xF0
VOID KbdSetAllKeys (UINT8 Command, UINT8 Data);          // 0xF7-0xFA
VOID KbdSetKeyTypematic (UINT8 Command, UINT8 Data);     // 0xFB
VOID KbdSetKeyType (UINT8 Command, UINT8 Data);          // 0xFC, 0xFD
VOID KbdResend (UINT8 Command, UINT8 Data);              // 0xFE
VOID KbdResetWrapMode ();                                // 0xEC
VOID KbdIdentify ();                                     // 0xF2
VOID KbdSetTypematicRate (UINT8 Command, UINT8 Data);    // 0xF3
VOID KbdEnable ();                                       // 0xF4
VOID KbdDisable ();                                      // 0xF5
VOID KbdSetDefaults ();                                  // 0xF6
VOID KbdReset ();                                        // 0xFF

//
// Mouse: the slots that need the 0xD4 routing, and the mouse paths of the
// slots that serve either device.
//
VOID    MouseSetScaling1To1 (UINT8 Command, UINT8 Data);   // 0xE6
VOID    MouseSetScaling2To1 (UINT8 Command, UINT8 Data);   // 0xE7
VOID    MouseSetResolution (UINT8 Command, UINT8 Data);    // 0xE8
VOID    MouseStatusRequest (UINT8 Command, UINT8 Data);    // 0xE9
VOID    MouseSetStreamMode ();                             // 0xEA
VOID    MouseReadData (UINT8 Command, UINT8 Data);         // 0xEB
VOID    MouseResetWrapMode ();                             // 0xEC
VOID    MouseSetRemoteMode ();                             // 0xF0
VOID    MouseIdentify ();                                  // 0xF2
BOOLEAN MouseSetSampleRate (UINT8 Command, UINT8 Data);    // 0xF3: TRUE on the first call
VOID    MouseEnable ();                                    // 0xF4
VOID    MouseDisable ();                                   // 0xF5
VOID    MouseSetDefaults ();                               // 0xF6
VOID    MouseReset ();                                     // 0xFF

#endif // KBC_DEVICE_COMMANDS_H_
