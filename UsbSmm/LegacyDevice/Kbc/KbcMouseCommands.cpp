// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The device commands of the emulated PS/2 mouse, reached through the 0xD4
  routing whether or not a mouse is connected. The mouse answers from its
  own state; its replies come through AuxReplyQueue. It works in stream mode
  alone: 0xEA is acknowledged and remote mode (0xF0) refused.

  Caution: the handlers run on the host's writes to port 0x60; a data byte
  may hold any value, a command byte among them.
**/
#include "KbcDeviceCommands.h"

namespace {

// Byte 1 of the status request. Stream mode and no buttons are shown as 0.
enum : UINT8 {
  MouseStatusScaling2To1     = 0x10,
  MouseStatusReportingEnable = 0x20,
};

// The read-data answer when no packet has been made.
constexpr UINT8  NoMovementPacket[3] = { 0x08, 0x00, 0x00 };
constexpr UINT16 PacketSize          = 3;

constexpr UINT8  MouseDefaultResolution = 2;     // 4 counts per millimetre
constexpr UINT8  MouseDefaultSampleRate = 100;   // samples per second
constexpr UINT8  MouseResolutionMask    = 0x03;

VOID
Acknowledge ()
{
  KbcDeviceReply (KbcAuxSide, Ps2Ack);
}

VOID
AcknowledgeAndFinish ()
{
  Acknowledge ();
  KbcDeviceFinish (KbcAuxSide);
}

VOID
SetScaling (UINT8 Scaling)
{
  if (KbcAuxRouted ()) {
    Acknowledge ();
    gKbcDevice.MouseScaling = Scaling;
    KbcDeviceFinish (KbcAuxSide);
  }
  KbcClearLastCommand ();
}

// Disable, set defaults and reset: the mouse interface is enabled, reporting
// is switched off, scaling and resolution go back to their defaults and the
// packets waiting are dropped.
VOID
RestoreDefaults ()
{
  gKbc.KbcAuxDisabled                = 0;
  gKbcDevice.MouseReportingDisabled  = 1;
  gKbc.KbcCommandByte               &= (UINT8)~KbcCmdByteAuxDisabled;
  gKbcDevice.MouseScaling            = 0;
  gKbcDevice.MouseResolution         = MouseDefaultResolution;
  KbcQueueFlush (gKbcQueues.AuxDataQueue);
}

} // namespace

VOID
MouseSetScaling1To1 (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  SetScaling (0);
}

VOID
MouseSetScaling2To1 (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  SetScaling (1);
}

// The first call keeps the routing, so that the data byte reaches the mouse
// with or without a second 0xD4. A data byte that comes without it (a
// controller command in between took the routing away) is lost, and the
// command goes on waiting.
VOID
MouseSetResolution (
  IN UINT8  Command,
  IN UINT8  Data
  )
{
  if (KbcAuxRouted ()) {
    Acknowledge ();
    if (KbcDeviceAwaitData (KbcAuxSide, Command)) {
      return;
    }
    gKbcDevice.MouseResolution = Data & MouseResolutionMask;
  }
  KbcClearLastCommand ();
}

VOID
MouseStatusRequest (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  if (KbcAuxRouted ()) {
    UINT8 Flags = (UINT8)((gKbcDevice.MouseScaling == 1) ? MouseStatusScaling2To1 : 0);
    if (gKbcDevice.MouseReportingDisabled == 0) {
      Flags |= MouseStatusReportingEnable;
    }
    Acknowledge ();
    KbcDeviceReply (KbcAuxSide, Flags);
    KbcDeviceReply (KbcAuxSide, gKbcDevice.MouseResolution);
    KbcDeviceReply (KbcAuxSide, gKbcDevice.MouseSampleRate);
    KbcDeviceFinish (KbcAuxSide);
  }
  KbcClearLastCommand ();
}

// Answers the last packet made: packets are stored whole, so the three
// newest bytes of the data queue are that packet. The data queue is left as
// it is, so the packet still reaches the host through it as well.
VOID
MouseReadData (
  IN UINT8  /* Command */,
  IN UINT8  /* Data */
  )
{
  if (KbcAuxRouted ()) {
    CONST KbcQueue &Queue = gKbcQueues.AuxDataQueue;
    Acknowledge ();
    for (UINT16 Back = PacketSize; Back > 0; Back--) {
      KbcDeviceReply (KbcAuxSide,
                      KbcQueueEmpty (Queue) ? NoMovementPacket[PacketSize - Back] : KbcQueuePeekFromTail (Queue, Back));
    }
    KbcDeviceFinish (KbcAuxSide);
  }
  KbcClearLastCommand ();
}

// Stream mode is the mouse's only mode, so setting it only acknowledges.
VOID
MouseSetStreamMode ()
{
  AcknowledgeAndFinish ();
}

// Remote mode is refused: packets are made as the USB mouse reports and go
// out through the data queue, and 0xEB answers from that queue without
// taking from it. A host told 0xFE knows that the mouse stays in stream mode
// and goes on reading packets as they come; one that believed remote mode
// on would get packets unasked, and twice where it reads them with 0xEB.
VOID
MouseSetRemoteMode ()
{
  KbcDeviceRefuse (KbcAuxSide);
}

// The mouse never enters wrap mode, so leaving it only acknowledges.
VOID
MouseResetWrapMode ()
{
  AcknowledgeAndFinish ();
}

VOID
MouseIdentify ()
{
  Acknowledge ();
  KbcDeviceReply (KbcAuxSide, Ps2MouseId);
  KbcDeviceFinish (KbcAuxSide);
}

// The sample rate is kept only for the status request; packets come as the
// USB mouse sends its reports.
BOOLEAN
MouseSetSampleRate (
  IN UINT8  Command,
  IN UINT8  Data
  )
{
  Acknowledge ();
  if (KbcDeviceAwaitData (KbcAuxSide, Command)) {
    return TRUE;
  }
  gKbcDevice.MouseSampleRate = Data;
  return FALSE;
}

// Turns reporting on: from now on packets come (once the host has reset the
// mouse or set its defaults). The data queue is kept.
VOID
MouseEnable ()
{
  gKbc.KbcAuxDisabled               = 0;
  gKbcDevice.MouseReportingDisabled = 0;
  gKbc.KbcCommandByte              &= (UINT8)~KbcCmdByteAuxDisabled;
  AcknowledgeAndFinish ();
}

// The sample rate stays as the host set it.
VOID
MouseDisable ()
{
  RestoreDefaults ();
  AcknowledgeAndFinish ();
}

// Set defaults and reset leave the mouse as a PS/2 mouse comes out of its
// reset: reporting off, 100 samples per second, resolution 2, scaling 1:1.
// Drivers send 0xF4 when they want packets; until then a movement must not
// mix into the replies of their probe.
VOID
MouseSetDefaults ()
{
  gKbcDevice.MouseReady      = 1;
  gKbcDevice.MouseSampleRate = MouseDefaultSampleRate;
  RestoreDefaults ();
  AcknowledgeAndFinish ();
}

VOID
MouseReset ()
{
  gKbcDevice.MouseReady      = 1;
  gKbcDevice.MouseSampleRate = MouseDefaultSampleRate;
  RestoreDefaults ();
  KbcQueueFlush (gKbcQueues.AuxReplyQueue);
  Acknowledge ();
  KbcDeviceReply (KbcAuxSide, Ps2SelfTestPassed);
  KbcDeviceReply (KbcAuxSide, Ps2MouseId);
  KbcDeviceFinish (KbcAuxSide);
}
