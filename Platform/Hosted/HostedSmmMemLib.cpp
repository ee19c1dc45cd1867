// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMRAM check of the hosted build: the platform's SMRAM map (one TSEG
// range) and its processor's address width, as a firmware build decides.
#include "Platform/SmmMemLib.h"
#include "VirtualPlatform.h"

extern "C" BOOLEAN EFIAPI SmmIsBufferOutsideSmmValid(EFI_PHYSICAL_ADDRESS Buffer, UINT64 Length)
{
  return vp::VirtualPlatform::Current().IsOutsideSmram(Buffer, Length) ? TRUE : FALSE;
}
