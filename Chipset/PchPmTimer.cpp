// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The ACPI power-management timer behind the PCH's PM base: a free-running
  clock that SMM code may read at any time, without waiting for it.
**/
#include "Chipset/Pch.h"
#include "Platform/DebugLib.h"
#include "Platform/IoLib.h"

EFI_STATUS
PchReadPmTimer (
  OUT UINT32  *Ticks
  )
{
  UINT32      PmBase = 0;
  EFI_STATUS  Status = PchGetBase (&PmBase, PchBaseTypePmAcpi);

  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    *Ticks = 0;
    return EFI_DEVICE_ERROR;
  }
  *Ticks = IoRead32 (PmBase + PchPmTimer) & PchPmTimerMask;
  return EFI_SUCCESS;
}
