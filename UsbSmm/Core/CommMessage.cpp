// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The message of the two GUIDed SMIs.

  Caution: CopyCommMessage receives outside input for ControllerUpdateHandler
  and LegacyUsbControlHandler. The buffer is checked to lie wholly outside
  SMRAM and is read once.
**/
#include "Platform/BaseMemoryLib.h"
#include "Platform/SmmMemLib.h"
#include "UsbSmmCore.h"

BOOLEAN
CopyCommMessage (
  IN  CONST VOID   *CommBuffer OPTIONAL,
  IN  CONST UINTN  *CommBufferSize OPTIONAL,
  OUT UINT64       *Message
  )
{
  if ((CommBuffer == NULL) || (CommBufferSize == NULL) || (*CommBufferSize < sizeof (*Message))) {
    return FALSE;
  }
  if (!SmmIsBufferOutsideSmmValid ((EFI_PHYSICAL_ADDRESS)(UINTN)CommBuffer, sizeof (*Message))) {
    return FALSE;
  }
  CopyMem (Message, CommBuffer, sizeof (*Message));
  return TRUE;
}
