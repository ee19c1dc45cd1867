// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Memory copy, fill and compare, and the CHAR16 string compare.
**/
#ifndef PLATFORM_BASE_MEMORY_LIB_H_
#define PLATFORM_BASE_MEMORY_LIB_H_

#include "UsbSmmUefi/UefiBaseType.h"

extern "C" {
VOID  *EFIAPI CopyMem (VOID *Destination, CONST VOID *Source, UINTN Length);
VOID  *EFIAPI SetMem (VOID *Buffer, UINTN Length, UINT8 Value);
VOID  *EFIAPI ZeroMem (VOID *Buffer, UINTN Length);
INTN  EFIAPI CompareMem (CONST VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length);
// Compares two NUL-terminated CHAR16 strings; 0 when equal.
INTN  EFIAPI StrCmp (CONST CHAR16 *FirstString, CONST CHAR16 *SecondString);
}

#endif // PLATFORM_BASE_MEMORY_LIB_H_
