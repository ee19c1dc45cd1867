// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The two dispatchers behind the trapped writes: port 0x64 to the controller
  commands, port 0x60 to the device commands, both with the pending-command
  word that makes a two-byte command take the next byte as its data. For a
  controller command the table says whether it takes one: the dispatcher
  holds it and calls its handler once, with the data byte.

  Caution: KbcDispatchCommand and KbcDispatchData take any byte a legacy
  host writes; a controller command byte that names no command is dropped, a
  device command byte that names none is refused by the device, and a table
  slot is indexed only after the byte is checked against the table's range.
**/
#include "Kbc.h"

namespace {

constexpr UINT8
PendingOwner (UINT16 Pending)
{
  return (UINT8)(Pending >> 8);
}

constexpr UINT8  OwnerController = KbcPendingController >> 8;

CONST KBC_COMMAND_ENTRY *
FindControllerCommand (UINT8 Command)
{
  for (const KBC_COMMAND_ENTRY &Entry : KbcCommandTable) {
    if ((Command >= Entry.First) && (Command <= Entry.Last)) {
      return &Entry;
    }
  }
  return NULL;
}

// The byte written next, to either port, completes the controller command
// that waits for it.
VOID
TakeDataByte ()
{
  const UINT8 Command = (UINT8)gKbc.KbcPending;

  gKbc.KbcPending = 0;
  CONST KBC_COMMAND_ENTRY *Entry = FindControllerCommand (Command);
  if (Entry != NULL) {
    Entry->Handler (Command, gKbc.KbcInputByte);
  }
}

// While a device command waits for its data, a byte written to port 0x64 is
// a new controller command. A two-byte one starts afresh: the waiting device
// command is abandoned, and the controller command waits for its own data
// byte. A one-byte one leaves the device command waiting.
VOID
StartCommand ()
{
  CONST KBC_COMMAND_ENTRY *Entry = FindControllerCommand (gKbc.KbcInputByte);

  if (Entry == NULL) {
    return;
  }
  if (Entry->TakesData) {
    gKbc.KbcPending = (UINT16)(KbcPendingController | Entry->First);
    return;
  }
  Entry->Handler (gKbc.KbcInputByte, 0);
}

} // namespace

VOID
KbcDispatchCommand ()
{
  if (PendingOwner (gKbc.KbcPending) == OwnerController) {
    TakeDataByte ();
  } else {
    StartCommand ();
  }
  gKbc.KbcLastCommand = gKbc.KbcInputByte;
}

VOID
KbcDispatchData ()
{
  if (PendingOwner (gKbc.KbcPending) == OwnerController) {
    KbcDispatchCommand ();
    return;
  }

  UINT8 Command = gKbc.KbcInputByte;
  UINT8 Data    = 0;
  if (gKbc.KbcPending != 0) {
    Command = (UINT8)gKbc.KbcPending;
    Data    = gKbc.KbcInputByte;
  }
  if (Command < KbcFirstDeviceCommand) {
    KbcUnknownDeviceCommand (Command, Data);  // no device has such a command
    return;
  }
  KbcDeviceCommandTable[Command - KbcFirstDeviceCommand](Command, Data);
}

BOOLEAN
KbcKeyboardPresent ()
{
  return (gKbc.KbcDevicePresent & KbcKeyboardConnected) != 0;
}

BOOLEAN
KbcAuxRouted ()
{
  return gKbc.KbcLastCommand == KbcAuxPrefixCommand;
}

VOID
KbcClearLastCommand ()
{
  gKbc.KbcLastCommand = 0;
}
