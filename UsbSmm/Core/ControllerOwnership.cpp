// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  What the module and the operating system share of an EHCI controller: the
  BIOS-owned semaphore with the SMI enables that go with it. The register
  accesses are in Chipset/EhciLegacySupport.cpp.

  Caution: every register read here is the operating system's to change at
  any time (BAR0, the command register, the semaphores); a controller that
  is gone reads all ones. The values are only tested as bits, and an
  operational base is used only while memory space decodes it.
**/
#include "Chipset/EhciLegacySupport.h"
#include "UsbSmmCore.h"

UINTN
CollectLegacyControllers (
  OUT UINT64  *LegacySupport
  )
{
  UINTN Count = 0;

  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (IsLegacyController (Index)) {
      LegacySupport[Count++] = gUsbSmmCore.HcTable[Index].LegacySupportAddress;
    }
  }
  return Count;
}

// Nothing in the module services a controller it has stopped: its pending
// ownership change is cleared, its SMIs go off (an enabled source nobody
// acknowledges would fire forever) and the BIOS-owned semaphore is given
// up, so an operating system that claims it has it at once.
VOID
ReleaseControllers (
  IN CONST UINT64  *LegacySupport,
  IN UINTN         Count
  )
{
  for (UINTN Index = 0; Index < Count; Index++) {
    EhciChangeLegCtlSts (LegacySupport[Index], EhciLegCtlSmiEnables, EhciLegCtlOwnershipChange);
    EhciChangeLegSup (LegacySupport[Index], EhciLegSupBiosOwned, 0);
  }
}

// A controller the module has run before keeps its USBLEGSUP address in
// its entry; one never run has none, and no operating system can own it yet.
// One that reads all ones is gone and says nothing about its owner.
BOOLEAN
OperatingSystemOwnsController (
  IN UINTN  Index
  )
{
  UINT64 LegSup = gUsbSmmCore.HcTable[Index].LegacySupportAddress;

  if ((gUsbSmmCore.ControllerDescriptors[Index].LegacyManaged != 1) || (LegSup == 0)) {
    return FALSE;
  }
  UINT32 Value = EhciReadLegSup (LegSup);
  return (Value != EhciLegSupAbsent) && ((Value & EhciLegSupOsOwned) != 0);
}
