// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The ACPI power-management timer behind the PCH's PM base: a free-running
  clock that SMM code may read at any time, without waiting for it.
**/
#include "Chipset/Pch.h"
#include "Platform/DebugLib.h"
#include "Platform/IoLib.h"

// The port is worked out at the first read that finds the PM base, not at
// every one: pacing reads the clock on every byte the host reads.
EFI_STATUS
PchReadPmTimer (
  OUT UINT32  *Ticks
  )
{
  UINT32 Port = gPchBaseCache.PchPmTimerPort;

  if (Port == 0) {
    UINT32      PmBase = 0;
    EFI_STATUS  Status = PchGetBase (&PmBase, PchBaseTypePmAcpi);

    ASSERT_EFI_ERROR (Status);
    if (EFI_ERROR (Status)) {
      *Ticks = 0;
      return EFI_DEVICE_ERROR;
    }
    Port = PmBase + PchPmTimer;
    gPchBaseCache.PchPmTimerPort = Port;
  }
  *Ticks = IoRead32 (Port) & PchPmTimerMask;
  return EFI_SUCCESS;
}
