// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The data of the last write the I/O trap caught, from the root complex's
  register block. Without a base (the platform has not programmed RCBA)
  the data reads 0.
**/
#include "Chipset/Pch.h"
#include "Platform/IoLib.h"

EFI_STATUS
PchReadTrappedWriteData (
  OUT UINT32  *Data
  )
{
  UINT32      Rcba   = 0;
  EFI_STATUS  Status = PchGetBase (&Rcba, PchBaseTypeRcba);

  *Data = EFI_ERROR (Status) ? 0 : MmioRead32 (Rcba + PchRcbaTrappedWriteData);
  return EFI_SUCCESS;
}
