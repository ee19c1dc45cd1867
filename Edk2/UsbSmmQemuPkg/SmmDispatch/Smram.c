// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Where SMRAM lies, taken from EFI_SMM_ACCESS2_PROTOCOL at the entry point,
  so that the report can say whether something lies in it without asking
  SmmMemLib (whose answer for SMRAM is logged as an error).
**/
#include "SmmDispatch.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SmmAccess2.h>

#define SMRAM_RANGES_KEPT 8

STATIC EFI_SMRAM_DESCRIPTOR mSmram[SMRAM_RANGES_KEPT];
STATIC UINTN mSmramCount;

EFI_STATUS
SmramRangesInit(
  VOID)
{
  EFI_SMM_ACCESS2_PROTOCOL *Access;
  UINTN Size;
  EFI_STATUS Status;

  Status = gBS->LocateProtocol(&gEfiSmmAccess2ProtocolGuid, NULL, (VOID **)&Access);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Size = sizeof(mSmram);
  Status = Access->GetCapabilities(Access, &Size, mSmram);
  if (!EFI_ERROR(Status)) {
    mSmramCount = Size / sizeof(mSmram[0]);
  }

  return Status;
}

BOOLEAN
InSmram(
  IN UINT64 Address,
  IN UINT64 Length)
{
  UINTN Index;

  for (Index = 0; Index < mSmramCount; Index++) {
    if ((Address < mSmram[Index].CpuStart + mSmram[Index].PhysicalSize) && (mSmram[Index].CpuStart < Address + Length)) {
      return TRUE;
    }
  }

  return FALSE;
}
