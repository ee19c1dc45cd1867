// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Interrupt generation for the emulated controller.
**/
#include "Chipset/Pch.h"
#include "Platform/DebugLib.h"
#include "Platform/IoLib.h"

// The port is worked out at the first raise or lower that finds the PM
// base; from then on the inline PchKbcIrqGeneration writes it directly.
EFI_STATUS
PchWriteKbcIrqGeneration (
  IN UINT8  Value
  )
{
  UINT32 Port = gPchBaseCache.PchKbcIrqPort;

  if (Port == 0) {
    UINT32      PmBase = 0;
    EFI_STATUS  Status = PchGetBase (&PmBase, PchBaseTypePmAcpi);

    ASSERT_EFI_ERROR (Status);
    if (EFI_ERROR (Status)) {
      return EFI_SUCCESS;
    }
    Port = PmBase + PchPmKbcIrqGeneration;
    gPchBaseCache.PchKbcIrqPort = Port;
  }
  IoWrite8 (Port, Value);
  return EFI_SUCCESS;
}
