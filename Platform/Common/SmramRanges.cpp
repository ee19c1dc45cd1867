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
  IN UINT64                      Length,
  IN UINT64                      MaximumAddress
  )
{
  // An address beyond the processor's width is no address at all: a copy
  // from it faults inside SMM (a non-canonical one with #GP).
  if (Buffer > MaximumAddress) {
    return FALSE;
  }
  if ((Length != 0) && ((Length - 1) > (MaximumAddress - Buffer))) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < RangeCount; Index++) {
    if (TouchesRange (Ranges[Index], Buffer, Length)) {
      return FALSE;
    }
  }
  return TRUE;
}

extern "C"
UINT64
SmramMaximumAddress (
  IN UINT8  PhysicalAddressBits
  )
{
  if (PhysicalAddressBits >= 64) {
    return ~0ULL;
  }
  return (1ULL << PhysicalAddressBits) - 1;
}
