// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The SMRAM buffer check applied to every buffer an SMI caller hands in.
**/
#ifndef PLATFORM_SMM_MEM_LIB_H_
#define PLATFORM_SMM_MEM_LIB_H_

#include "UsbSmmUefi/UefiBaseType.h"

extern "C" {
// TRUE when [Buffer, Buffer + Length) lies wholly outside SMRAM and inside
// the addressable range. A range that wraps is never valid.
BOOLEAN EFIAPI SmmIsBufferOutsideSmmValid (EFI_PHYSICAL_ADDRESS Buffer, UINT64 Length);
}

#endif // PLATFORM_SMM_MEM_LIB_H_
