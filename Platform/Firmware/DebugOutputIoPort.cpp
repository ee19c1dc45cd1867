// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Debug output to a plain debug port (USBSMM_DEBUG_PORT, 0x402 by default):
  every byte written there is a byte of text, no handshake.
**/
#include "FirmwareSeam.h"
#include "Platform/IoLib.h"

VOID
FirmwareDebugWrite (
  IN CONST CHAR8  *Text,
  IN UINTN        Length
  )
{
  for (UINTN Index = 0; Index < Length; Index++) {
    IoWrite8 (USBSMM_DEBUG_PORT, (UINT8)Text[Index]);
  }
}
