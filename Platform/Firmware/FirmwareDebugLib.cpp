// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Failed assertions as one line, "ASSERT file(line): expression", on the
  debug port. The code goes on afterwards, as the hosted build does: in SMM
  there is rarely a debugger to catch a breakpoint, and a halt would hang
  every processor of the platform.

  The file name is the one the compiler saw under -ffile-prefix-map, so the
  image carries paths relative to the source tree, not the build machine's.
**/
#include "FirmwareSeam.h"
#include "Platform/DebugLib.h"

namespace {

constexpr UINTN MaxLineDigits = 20;

UINTN
TextLength (
  IN CONST CHAR8  *Text
  )
{
  UINTN  Length = 0;

  while (Text[Length] != '\0') {
    Length++;
  }
  return Length;
}

VOID
WriteDecimal (
  IN UINTN  Value
  )
{
  CHAR8  Digits[MaxLineDigits];
  UINTN  Count = 0;

  do {
    Digits[MaxLineDigits - 1 - Count] = (CHAR8)('0' + Value % 10);
    Value /= 10;
    Count++;
  } while (Value != 0 && Count < MaxLineDigits);
  FirmwareDebugWrite (&Digits[MaxLineDigits - Count], Count);
}

} // namespace

VOID
FirmwareDebugMessage (
  IN CONST CHAR8  *Text
  )
{
  FirmwareDebugWrite (Text, TextLength (Text));
}

extern "C"
VOID
EFIAPI
DebugAssert (CONST CHAR8 *FileName, UINTN LineNumber, CONST CHAR8 *Description)
{
  FirmwareDebugMessage ("ASSERT ");
  FirmwareDebugMessage (FileName != NULL ? FileName : "?");
  FirmwareDebugMessage ("(");
  WriteDecimal (LineNumber);
  FirmwareDebugMessage ("): ");
  FirmwareDebugMessage (Description != NULL ? Description : "?");
  FirmwareDebugMessage ("\n");
}
