// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory and string helpers of the hosted build.
#include <cstring>

#include "Platform/BaseMemoryLib.h"

extern "C" {

// Thin wrappers over the C library that accept a length of 0 without calling it, plus a string
// comparison of their own.
VOID *EFIAPI CopyMem(VOID *Destination, CONST VOID *Source, UINTN Length)
{
  // memmove keeps overlapping ranges intact.
  return Length == 0 ? Destination : std::memmove(Destination, Source, Length);
}

VOID *EFIAPI SetMem(VOID *Buffer, UINTN Length, UINT8 Value)
{
  return Length == 0 ? Buffer : std::memset(Buffer, Value, Length);
}

VOID *EFIAPI ZeroMem(VOID *Buffer, UINTN Length)
{
  return SetMem(Buffer, Length, 0);
}

INTN EFIAPI CompareMem(CONST VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length)
{
  return Length == 0 ? 0 : std::memcmp(DestinationBuffer, SourceBuffer, Length);
}

INTN EFIAPI StrCmp(CONST CHAR16 *FirstString, CONST CHAR16 *SecondString)
{
  while (*FirstString != 0 && *FirstString == *SecondString) {
    ++FirstString;
    ++SecondString;
  }
  // The sign gives the order: "A" against "B" yields 0x41 - 0x42 = -1, and a string that ends
  // first compares lower.
  return static_cast<INTN>(*FirstString) - static_cast<INTN>(*SecondString);
}

} // extern "C"
