// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The module's USB_SMM_CORE_PROTOCOL and the loops that start and stop the
  host controllers through the siblings' bindings. Every binding call
  concerns the entry named by CurrentController. A binding member a
  sibling has not filled is not called.
**/
#include "Chipset/EhciLegacySupport.h"
#include "UsbSmmCore.h"

USB_SMM_CORE_PROTOCOL  gUsbSmmCore;

namespace {

VOID
TurnToController (
  IN UINTN  Index
  )
{
  gUsbSmmCore.CurrentController = Index;
  gUsbSmmCore.ControllerPhase   = 0;
}

VOID
StopController (
  IN UINTN  Index
  )
{
  USB_SMM_HC_ENTRY *Entry           = &gUsbSmmCore.HcTable[Index];
  EFI_HANDLE       ControllerHandle = Entry->ControllerHandle;

  TurnToController (Index);
  if (gUsbSmmCore.BusBinding.Stop != NULL) {
    gUsbSmmCore.BusBinding.Stop (&gUsbSmmCore.BusBinding, ControllerHandle, 0, NULL);
  }
  if (gUsbSmmCore.HcBinding.Stop != NULL) {
    gUsbSmmCore.HcBinding.Stop (&gUsbSmmCore.HcBinding, ControllerHandle, 0, NULL);
  }
  if (Entry->HcRecord != NULL) {
    AcknowledgeStoppedController (Entry);
  }
  Entry->HcRecord          = NULL;
  Entry->PortChangeContext = NULL;
  Entry->ControllerHandle  = NULL;
}

VOID
StopControllers (
  IN BOOLEAN  KeepPolicyControllers
  )
{
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (gUsbSmmCore.HcTable[Index].ControllerHandle == NULL) {
      continue;
    }
    if (KeepPolicyControllers && (gUsbSmmCore.ControllerDescriptors[Index].LegacyManaged == 1)) {
      continue;
    }
    StopController (Index);
  }
}

} // namespace

VOID
StartAllControllers (
  VOID
  )
{
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    TurnToController (Index);
    // A controller the operating system owns is its own: starting it would
    // set the BIOS-owned semaphore beside the OS's and turn its SMIs on, and
    // the OS's next claim would never be answered.
    if (OperatingSystemOwnsController (Index)) {
      continue;
    }
    if (gUsbSmmCore.HcBinding.Supported == NULL) {
      continue;
    }
    // Only exactly EFI_SUCCESS accepts; a warning is a refusal.
    if (gUsbSmmCore.HcBinding.Supported (&gUsbSmmCore.HcBinding, NULL, NULL) != EFI_SUCCESS) {
      continue;
    }
    gHcRefusals.Reason[Index] = EhciBlockAllowed;   // the driver's start records its base anew
    if (gUsbSmmCore.HcBinding.Start != NULL) {
      gUsbSmmCore.HcBinding.Start (&gUsbSmmCore.HcBinding, NULL, NULL);
    }
    if (gUsbSmmCore.BusBinding.Start != NULL) {
      gUsbSmmCore.BusBinding.Start (&gUsbSmmCore.BusBinding, gUsbSmmCore.HcTable[Index].ControllerHandle, NULL);
    }
  }
}

VOID
StopAllControllers (
  VOID
  )
{
  StopControllers (FALSE);
}

VOID
EFIAPI
StopOtherControllers (
  VOID
  )
{
  StopControllers (TRUE);
}
