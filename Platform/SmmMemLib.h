// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The SMRAM buffer check applied to every buffer an SMI caller hands in.
**/
#ifndef PLATFORM_SMM_MEM_LIB_H_
#define PLATFORM_SMM_MEM_LIB_H_

#include "UsbSmmUefi/UefiBaseType.h"

extern "C" {
/** TRUE when [Buffer, Buffer + Length) lies wholly outside SMRAM and inside
    the range the processor can address. A range that wraps is never valid.
    Called on every buffer an SMI caller hands in, before the first access. **/
BOOLEAN EFIAPI SmmIsBufferOutsideSmmValid (EFI_PHYSICAL_ADDRESS Buffer, UINT64 Length);
}

#endif // PLATFORM_SMM_MEM_LIB_H_
