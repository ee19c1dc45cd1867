// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The arithmetic of the SMRAM buffer check, shared by every implementation of
  SmmIsBufferOutsideSmmValid: each one supplies its SMRAM ranges, this decides.
**/
#ifndef PLATFORM_COMMON_SMRAM_RANGES_H_
#define PLATFORM_COMMON_SMRAM_RANGES_H_

#include "UsbSmmUefi/SmmAccess.h"

extern "C" {
/**
  TRUE when [Buffer, Buffer + Length) lies wholly at or below
  MaximumAddress (the highest address the processor can form, so neither
  beyond its physical address width nor wrapping) and touches none of the
  RangeCount SMRAM ranges. A buffer whose first byte would lie in SMRAM or
  beyond MaximumAddress is refused also when Length is 0. A range may reach
  the top of the address space (its end is not computed, so it cannot wrap).
**/
BOOLEAN
SmramRangesExcludeBuffer (
  IN CONST EFI_SMRAM_DESCRIPTOR  *Ranges,
  IN UINTN                       RangeCount,
  IN EFI_PHYSICAL_ADDRESS        Buffer,
  IN UINT64                      Length,
  IN UINT64                      MaximumAddress
  );

/**
  The highest address a processor with PhysicalAddressBits of physical
  address can form: 2^bits - 1, all ones from 64 bits on.
**/
UINT64
SmramMaximumAddress (
  IN UINT8  PhysicalAddressBits
  );
}

#endif // PLATFORM_COMMON_SMRAM_RANGES_H_
