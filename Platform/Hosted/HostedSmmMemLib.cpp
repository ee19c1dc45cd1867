// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMRAM check of the hosted build: only the platform's normal RAM lies
// outside SMRAM.
#include "Platform/SmmMemLib.h"
#include "VirtualPlatform.h"

extern "C" BOOLEAN EFIAPI SmmIsBufferOutsideSmmValid(EFI_PHYSICAL_ADDRESS Buffer, UINT64 Length)
{
  return vp::VirtualPlatform::Current().IsOutsideSmram(Buffer, Length) ? TRUE : FALSE;
}
