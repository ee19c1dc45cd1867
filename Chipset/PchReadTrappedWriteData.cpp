// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The data of the last write the I/O trap caught, from the root complex's
  register block.
**/
#include "Chipset/Pch.h"
#include "Platform/DebugLib.h"
#include "Platform/IoLib.h"

EFI_STATUS
PchReadTrappedWriteData (
  OUT UINT32  *Data
  )
{
  UINT32      Rcba   = 0;
  EFI_STATUS  Status = PchGetBase (&Rcba, PchBaseTypeRcba);

  ASSERT_EFI_ERROR (Status);
  *Data = EFI_ERROR (Status) ? 0 : MmioRead32 (Rcba + PchRcbaTrappedWriteData);
  return EFI_SUCCESS;
}
