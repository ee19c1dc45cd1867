// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The controller command set: what each byte written to port 0x64 does, and
  KbcCommandTable, which maps command bytes to these handlers.

  Replies go through the queues and reach the host through their servers.
  Commands that would return controller memory, the input port, the output
  port or the test inputs are accepted and give no reply.

  A command that takes a data byte is called once, with it: the dispatcher
  holds the command until the byte comes (KbcDispatch.cpp).

  Caution: the data byte of a two-byte command is whatever the host wrote
  next, to either port; every handler takes any value 0x00-0xFF.
**/
#include "Chipset/SystemControl.h"
#include "Kbc.h"

namespace {

enum : UINT8 {
  OutputPortA20Gate   = 0x02,
  KbcSelfTestPassed   = 0x55,
  KbcInterfaceTestOk  = 0x00,
};

BOOLEAN
MousePresent ()
{
  return (gKbc.KbcDevicePresent & KbcMouseConnected) != 0;
}

VOID
ReplyFromKeyboardSide (UINT8 Byte)
{
  KbcQueueStore (gKbcQueues.KbdReplyQueue, Byte);
  gKbc.KbcPending = 0;
  KbcServeKbdReply ();
}

// A command accepted and without effect; a data byte it takes is swallowed.
VOID
NoEffect (UINT8 /* Command */, UINT8 /* Data */)
{
}

VOID
ReadCommandByte (UINT8 /* Command */, UINT8 /* Data */)
{
  ReplyFromKeyboardSide (gKbc.KbcCommandByte);
}

// The waiting byte's interrupt follows its side's new enable bit.
VOID
WriteCommandByte (UINT8 /* Command */, UINT8 Data)
{
  gKbc.KbcCommandByte = Data;
  KbcUpdateIrq ();
  if (KbcKeyboardPresent ()) {
    gKbc.KbcKbdDisabled = ((Data & KbcCmdByteKbdDisabled) != 0) ? 1 : 0;
  }
  if (MousePresent ()) {
    gKbc.KbcAuxDisabled = ((Data & KbcCmdByteAuxDisabled) != 0) ? 1 : 0;
  }
}

// The command byte's bit follows every time; the flag that holds the data
// back follows only for a device that is present.
VOID
SetInterfaceDisabled (UINT8 &Flag, BOOLEAN Present, UINT8 CommandByteBit, BOOLEAN Disabled)
{
  if (Present) {
    Flag = Disabled ? 1 : 0;
  }
  if (Disabled) {
    gKbc.KbcCommandByte |= CommandByteBit;
  } else {
    gKbc.KbcCommandByte &= (UINT8)~CommandByteBit;
  }
}

VOID
DisableAuxInterface (UINT8 /* Command */, UINT8 /* Data */)
{
  SetInterfaceDisabled (gKbc.KbcAuxDisabled, MousePresent (), KbcCmdByteAuxDisabled, TRUE);
}

VOID
EnableAuxInterface (UINT8 /* Command */, UINT8 /* Data */)
{
  SetInterfaceDisabled (gKbc.KbcAuxDisabled, MousePresent (), KbcCmdByteAuxDisabled, FALSE);
  KbcServeAuxData ();
}

// Answered every time, not only right after 0xD4: PS/2 drivers probe for the
// mouse port with 0xA9 alone and take silence for "no mouse".
VOID
TestAuxInterface (UINT8 /* Command */, UINT8 /* Data */)
{
  KbcQueueStore (gKbcQueues.AuxReplyQueue, KbcInterfaceTestOk);
  gKbc.KbcPending = 0;
  KbcServeAuxReply ();
}

VOID
SelfTest (UINT8 /* Command */, UINT8 /* Data */)
{
  ReplyFromKeyboardSide (KbcSelfTestPassed);
}

VOID
TestKeyboardInterface (UINT8 /* Command */, UINT8 /* Data */)
{
  if (KbcKeyboardPresent ()) {
    ReplyFromKeyboardSide (KbcInterfaceTestOk);
  }
}

VOID
DisableKeyboardInterface (UINT8 /* Command */, UINT8 /* Data */)
{
  SetInterfaceDisabled (gKbc.KbcKbdDisabled, KbcKeyboardPresent (), KbcCmdByteKbdDisabled, TRUE);
}

VOID
EnableKeyboardInterface (UINT8 /* Command */, UINT8 /* Data */)
{
  SetInterfaceDisabled (gKbc.KbcKbdDisabled, KbcKeyboardPresent (), KbcCmdByteKbdDisabled, FALSE);
  KbcServeKbdData ();
}

// Only the A20 line of the output port is emulated; bit 0 resets nothing.
VOID
WriteOutputPort (UINT8 /* Command */, UINT8 Data)
{
  SystemControlSetA20 ((Data & OutputPortA20Gate) != 0);
}

// The controller places the byte in its output buffer itself, as if the
// device had sent it, whatever the disable flags, the interrupts in service
// or the data waiting say: drivers probe the mouse port with 0xD3 while both
// interfaces are disabled and poll for the echo. It goes ahead of the queued
// data and leaves no copy behind; an unread byte in the output buffer goes
// back to the front of its queue and follows it.
VOID
LoopBack (UINT8 Data, KBC_OUTPUT_SOURCE Source, BOOLEAN FromAux)
{
  KbcTakeBackOutputByte ();
  gKbc.KbcOutputSource = Source;
  KbcLoadOutputBuffer (Data, FromAux);
}

VOID
WriteKeyboardOutputBuffer (UINT8 /* Command */, UINT8 Data)
{
  LoopBack (Data, KbcSourceKbdData, FALSE);
}

VOID
WriteAuxOutputBuffer (UINT8 /* Command */, UINT8 Data)
{
  LoopBack (Data, KbcSourceAuxData, TRUE);
}

VOID
PulseResetLine (UINT8 /* Command */, UINT8 /* Data */)
{
  SystemControlHardReset ();
}

} // namespace

// Searched in order; the first entry whose range holds the command wins.
// A command with data waits in KbcPending as its row's first byte (0x61-0x7F
// all as 0x61). 0xD4 does its work through KbcLastCommand, which the
// dispatcher records.
constexpr KBC_COMMAND_ENTRY  KbcCommandTable[KbcCommandTableEntries] = {
  //  first  last   data   handler
  { 0x20, 0x20, FALSE, ReadCommandByte          },
  { 0x21, 0x3F, FALSE, NoEffect                 },   // read controller memory
  { 0x60, 0x60, TRUE,  WriteCommandByte         },
  { 0x61, 0x7F, TRUE,  NoEffect                 },   // write controller memory
  { 0xA4, 0xA4, FALSE, NoEffect                 },
  { 0xA5, 0xA5, FALSE, NoEffect                 },
  { 0xA6, 0xA6, FALSE, NoEffect                 },
  { 0xA7, 0xA7, FALSE, DisableAuxInterface      },
  { 0xA8, 0xA8, FALSE, EnableAuxInterface       },
  { 0xA9, 0xA9, FALSE, TestAuxInterface         },
  { 0xAA, 0xAA, FALSE, SelfTest                 },
  { 0xAB, 0xAB, FALSE, TestKeyboardInterface    },
  { 0xAC, 0xAC, FALSE, NoEffect                 },
  { 0xAD, 0xAD, FALSE, DisableKeyboardInterface },
  { 0xAE, 0xAE, FALSE, EnableKeyboardInterface  },
  { 0xB8, 0xB8, TRUE,  NoEffect                 },
  { 0xBA, 0xBA, FALSE, NoEffect                 },
  { 0xBB, 0xBB, TRUE,  NoEffect                 },
  { 0xC0, 0xC0, FALSE, NoEffect                 },   // read input port
  { 0xC1, 0xC1, FALSE, NoEffect                 },   // poll input port, low
  { 0xC2, 0xC2, FALSE, NoEffect                 },   // poll input port, high
  { 0xD0, 0xD0, FALSE, NoEffect                 },   // read output port
  { 0xD1, 0xD1, TRUE,  WriteOutputPort          },
  { 0xD2, 0xD2, TRUE,  WriteKeyboardOutputBuffer },
  { 0xD3, 0xD3, TRUE,  WriteAuxOutputBuffer     },
  { 0xD4, 0xD4, FALSE, NoEffect                 },   // write to auxiliary device
  { 0xDD, 0xDD, FALSE, NoEffect                 },   // A20 off in real parts: not here
  { 0xDF, 0xDF, FALSE, NoEffect                 },   // A20 on in real parts: not here
  { 0xE0, 0xE0, FALSE, NoEffect                 },   // read test inputs
  { 0xF0, 0xFD, FALSE, NoEffect                 },   // pulse output port: only 0xFE resets
  { 0xFE, 0xFE, FALSE, PulseResetLine           },
  { 0xFF, 0xFF, FALSE, NoEffect                 },
};

namespace {

// A missing row would leave a zero entry that claims command 0x00 with no
// handler; rows out of order would let an earlier range shadow a later one.
constexpr BOOLEAN
CommandRowsSound ()
{
  UINTN Previous = 0;

  for (const KBC_COMMAND_ENTRY &Entry : KbcCommandTable) {
    if ((Entry.Handler == NULL) || (Entry.First > Entry.Last) || (Entry.First < Previous)) {
      return FALSE;
    }
    Previous = (UINTN)Entry.Last + 1;
  }
  return TRUE;
}

static_assert (CommandRowsSound (), "KbcCommandTable: every row filled, ranges ascending and apart");

} // namespace
