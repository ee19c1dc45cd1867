// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The PCH's step of the hand-off to the operating system for its USB3 ports.
**/
#include "Chipset/Pch.h"

// Nothing to hand over on this PCH: its USB3 ports need no firmware step.
EFI_STATUS
PchUsb3HandoffHook ()
{
  return EFI_SUCCESS;
}
