// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The legacy-control GUIDed SMI: boot firmware starts and stops legacy
  emulation with it.

  Caution: LegacyUsbControlHandler receives outside input. The command is
  read once from a communicate buffer that has been checked to lie wholly
  outside SMRAM. A message that is refused (absent, too short, or another
  command) changes nothing and is still answered EFI_SUCCESS: it was ours,
  and refusing it handled it. The SMM core's dispatcher takes only success,
  the two interrupt-source warnings and EFI_INTERRUPT_PENDING from a
  handler; any other status stops a debug platform in SMM.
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
    return EFI_SUCCESS;
  }
  switch (Command) {
    case LegacyControlStart:
      StartLegacyUsb ();
      break;
    case LegacyControlStop:
      StopLegacyUsb (LegacyStopFull);
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}
