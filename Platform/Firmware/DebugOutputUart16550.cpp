// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Debug output to a 16550 UART at USBSMM_DEBUG_PORT (0x3F8 by default).
  The platform has set the UART up (through its super-I/O) before SMM
  drivers load; the module only waits for room and writes, and leaves the
  baud rate and line settings as the platform chose them.
**/
#include "FirmwareSeam.h"
#include "Platform/IoLib.h"

namespace {

constexpr UINTN  UartTransmit         = USBSMM_DEBUG_PORT;
constexpr UINTN  UartLineStatus       = USBSMM_DEBUG_PORT + 5;
constexpr UINT8  LineStatusThrEmpty   = 0x20;
// About a millisecond of port reads: a UART that never drains (absent, or
// stuck) costs a bounded delay per byte instead of a hung SMI.
constexpr UINTN  TransmitWaitAttempts = 1000;

VOID
WriteByte (
  IN UINT8  Value
  )
{
  for (UINTN Attempt = 0; Attempt < TransmitWaitAttempts; Attempt++) {
    if ((IoRead8 (UartLineStatus) & LineStatusThrEmpty) != 0) {
      break;
    }
  }
  IoWrite8 (UartTransmit, Value);
}

} // namespace

VOID
FirmwareDebugWrite (
  IN CONST CHAR8  *Text,
  IN UINTN        Length
  )
{
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] == '\n') {
      WriteByte ('\r');                   // terminals want both
    }
    WriteByte ((UINT8)Text[Index]);
  }
}
