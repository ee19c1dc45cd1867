// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The legacy-control GUIDed SMI: boot firmware starts and stops legacy
  emulation with it.

  Caution: LegacyUsbControlHandler receives outside input. The command is
  read once from a communicate buffer that has been checked to lie wholly
  outside SMRAM.
**/
#include "UsbSmmCore.h"

EFI_STATUS
EFIAPI
LegacyUsbControlHandler (
  IN EFI_HANDLE  /* DispatchHandle */,
  IN CONST VOID  * /* Context */ OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  )
{
  UINT64 Command = 0;
  if (!CopyCommMessage (CommBuffer, CommBufferSize, &Command)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Command) {
    case LegacyControlStart:
      return StartLegacyUsb ();
    case LegacyControlStop:
      return StopLegacyUsb (LegacyStopFull);
    default:
      return EFI_INVALID_PARAMETER;
  }
}
