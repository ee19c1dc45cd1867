// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The two dispatchers behind the trapped writes: port 0x64 to the controller
  commands, port 0x60 to the device commands, both with the pending-command
  word that makes a two-byte command take the next byte as its data.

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
constexpr UINT8  OwnerDevice     = KbcPendingDevice >> 8;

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

} // namespace

// While a device command waits for its data, a byte written to port 0x64 is
// a new controller command. A two-byte one starts afresh: the waiting device
// command is abandoned, and the controller command sets its own pending
// state and takes the next byte as its data. A one-byte one leaves the
// device command waiting.
VOID
KbcDispatchCommand ()
{
  UINT8 Command = gKbc.KbcInputByte;
  UINT8 Data    = 0;

  if (PendingOwner (gKbc.KbcPending) != OwnerDevice && (gKbc.KbcPending != 0)) {
    Command = (UINT8)gKbc.KbcPending;
    Data    = gKbc.KbcInputByte;
  }

  CONST KBC_COMMAND_ENTRY *Entry = FindControllerCommand (Command);
  if (Entry != NULL) {
    if ((PendingOwner (gKbc.KbcPending) == OwnerDevice) && Entry->TakesData) {
      gKbc.KbcPending = 0;
    }
    Entry->Handler (Command, Data);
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

BOOLEAN
KbcTargetIsAux ()
{
  return KbcAuxRouted ();
}

VOID
KbcClearLastCommand ()
{
  gKbc.KbcLastCommand = 0;
}
