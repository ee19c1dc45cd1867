// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Check lines and their counts.
**/
#include "UsbSmmQemuTest.h"

#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiLib.h>

STATIC UINTN mPassed;
STATIC UINTN mFailed;

STATIC
VOID Emit(
  IN CONST CHAR8 *Text)
{
  UINTN Index;

  for (Index = 0; Text[Index] != '\0'; Index++) {
    IoWrite8(DEBUGCON_PORT, (UINT8)Text[Index]);
  }

  Print(L"%a", Text);
}

VOID
  EFIAPI
  Line(
    IN CONST CHAR8 *Format,
    ...)
{
  CHAR8 Text[256];
  VA_LIST Marker;

  VA_START(Marker, Format);
  AsciiVSPrint(Text, sizeof(Text) - 2, Format, Marker);
  VA_END(Marker);
  AsciiStrCatS(Text, sizeof(Text), "\n");
  Emit(Text);
}

VOID
  EFIAPI
  Check(
    IN BOOLEAN Passed,
    IN CONST CHAR8 *Name,
    IN CONST CHAR8 *Format,
    ...)
{
  CHAR8 Detail[160];
  VA_LIST Marker;

  VA_START(Marker, Format);
  AsciiVSPrint(Detail, sizeof(Detail), Format, Marker);
  VA_END(Marker);
  if (Passed) {
    mPassed++;
    Line("usbsmm-qemu: PASS: %a", Name);
  } else {
    mFailed++;
    Line("usbsmm-qemu: FAIL: %a (%a)", Name, Detail);
  }
}

UINTN
ChecksFailed(
  VOID)
{
  return mFailed;
}

UINTN
ChecksPassed(
  VOID)
{
  return mPassed;
}
