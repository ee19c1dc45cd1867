// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Whether a caller's buffer stays clear of SMRAM. Every sum here is taken
  where it cannot overflow: the checks compare distances, not end addresses.
**/
#include "Platform/Common/SmramRanges.h"

namespace {

// TRUE when [Buffer, Buffer + Length) shares a byte with the range, or when
// the buffer starts inside it.
BOOLEAN
TouchesRange (
  IN CONST EFI_SMRAM_DESCRIPTOR  &Range,
  IN EFI_PHYSICAL_ADDRESS        Buffer,
  IN UINT64                      Length
  )
{
  if (Range.PhysicalSize == 0) {
    return FALSE;
  }
  if (Buffer >= Range.PhysicalStart) {
    return (Buffer - Range.PhysicalStart) < Range.PhysicalSize;
  }
  return (Range.PhysicalStart - Buffer) < Length;
}

} // namespace

extern "C"
BOOLEAN
SmramRangesExcludeBuffer (
  IN CONST EFI_SMRAM_DESCRIPTOR  *Ranges,
  IN UINTN                       RangeCount,
  IN EFI_PHYSICAL_ADDRESS        Buffer,
  IN UINT64                      Length
  )
{
  constexpr UINT64 AddressTop = ~0ULL;

  if ((Length != 0) && ((Length - 1) > (AddressTop - Buffer))) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < RangeCount; Index++) {
    if (TouchesRange (Ranges[Index], Buffer, Length)) {
      return FALSE;
    }
  }
  return TRUE;
}
