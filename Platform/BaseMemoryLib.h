// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Memory copy, fill and compare, and the CHAR16 string compare.
**/
#ifndef PLATFORM_BASE_MEMORY_LIB_H_
#define PLATFORM_BASE_MEMORY_LIB_H_

#include "UsbSmmUefi/UefiBaseType.h"

extern "C" {
/** Copies Length bytes from Source to Destination; the two may overlap.
    Returns Destination. **/
VOID  *EFIAPI CopyMem (VOID *Destination, CONST VOID *Source, UINTN Length);

/** Sets Length bytes of Buffer to Value; returns Buffer. **/
VOID  *EFIAPI SetMem (VOID *Buffer, UINTN Length, UINT8 Value);

/** Sets Length bytes of Buffer to zero; returns Buffer. **/
VOID  *EFIAPI ZeroMem (VOID *Buffer, UINTN Length);

/** Compares Length bytes: 0 when equal; below 0 when, at the first byte
    that differs, DestinationBuffer's is the smaller, above 0 otherwise. **/
INTN  EFIAPI CompareMem (CONST VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length);

/** Compares two NUL-terminated CHAR16 strings: 0 when equal, otherwise the
    difference of the first characters that differ. **/
INTN  EFIAPI StrCmp (CONST CHAR16 *FirstString, CONST CHAR16 *SecondString);
}

#endif // PLATFORM_BASE_MEMORY_LIB_H_
