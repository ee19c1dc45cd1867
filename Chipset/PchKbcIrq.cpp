// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Interrupt generation for the emulated controller.
**/
#include "Chipset/Pch.h"
#include "Platform/IoLib.h"

// The port is worked out at the first raise or lower that finds the PM
// base; from then on the inline PchKbcIrqGeneration writes it directly.
EFI_STATUS
PchWriteKbcIrqGeneration (
  IN UINT8  Value
  )
{
  if (!EFI_ERROR (PchCachePmPort (&gPchBaseCache.PchKbcIrqPort, PchPmKbcIrqGeneration))) {
    IoWrite8 (gPchBaseCache.PchKbcIrqPort, Value);
  }
  return EFI_SUCCESS;
}
