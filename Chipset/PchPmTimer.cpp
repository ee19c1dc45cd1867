// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The ACPI power-management timer behind the PCH's PM base: a free-running
  clock that SMM code may read at any time, without waiting for it.
**/
#include "Chipset/Pch.h"
#include "Platform/IoLib.h"

// The port is worked out at the first read that finds the PM base, not at
// every one: pacing reads the clock on every byte the host reads.
EFI_STATUS
PchReadPmTimer (
  OUT UINT32  *Ticks
  )
{
  if ((gPchBaseCache.PchPmTimerPort == 0) && EFI_ERROR (PchCachePmPort (&gPchBaseCache.PchPmTimerPort, PchPmTimer))) {
    *Ticks = 0;
    return EFI_DEVICE_ERROR;
  }
  *Ticks = IoRead32 (gPchBaseCache.PchPmTimerPort) & PchPmTimerMask;
  return EFI_SUCCESS;
}
