// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The platform configuration, copied from USB_PLATFORM_POLICY_PROTOCOL into
  SMRAM at load time: the boot-services protocol and the memory it points
  to are gone when the SMI handlers run. The protocol is the platform
  firmware's: without it, or with a NULL block or path, the configuration
  stays zero (or the descriptors as they were) and the rest is skipped.
**/
#include "Platform/BaseMemoryLib.h"
#include "Platform/ServicesTables.h"
#include "UsbPlatformPolicy.h"
#include "UsbSmmCore.h"
#include "UsbSmmGuids.h"

PLATFORM_CONFIG  gPlatformConfig;

namespace {

USB_PLATFORM_POLICY_PROTOCOL *
LocatePolicy (
  VOID
  )
{
  USB_PLATFORM_POLICY_PROTOCOL *Policy = NULL;
  EFI_STATUS                   Status  = gBS->LocateProtocol (&gUsbPlatformPolicyProtocolGuid, NULL, (VOID **)&Policy);

  return EFI_ERROR (Status) ? NULL : Policy;
}

// Replaces *Path by an SMRAM copy of its first PlatformDevicePathLength
// bytes, kept for good. FALSE when no pool memory was to be had: the pointer
// keeps the policy's value.
BOOLEAN
CopyDevicePathToSmram (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **Path
  )
{
  VOID *Copy = NULL;

  if (*Path == NULL) {
    return TRUE;                 // nothing to copy; the other path is still worth having
  }
  if (EFI_ERROR (gSmst->SmmAllocatePool (EfiRuntimeServicesData, PlatformDevicePathLength, &Copy)) || (Copy == NULL)) {
    return FALSE;
  }
  CopyMem (Copy, *Path, PlatformDevicePathLength);
  *Path = (EFI_DEVICE_PATH_PROTOCOL *)Copy;
  return TRUE;
}

} // namespace

VOID
ReadPlatformConfig (
  VOID
  )
{
  ZeroMem (&gPlatformConfig, sizeof (gPlatformConfig));

  USB_PLATFORM_POLICY_PROTOCOL *Policy = LocatePolicy ();
  if (Policy == NULL) {
    return;
  }
  CONST VOID *Block = Policy->GetConfiguration ();
  if (Block == NULL) {
    return;
  }
  CopyMem (&gPlatformConfig, Block, sizeof (gPlatformConfig));
  if (CopyDevicePathToSmram (&gPlatformConfig.KbcTrapDevicePath)) {
    CopyDevicePathToSmram (&gPlatformConfig.HcSmiDevicePath);
  }
}

VOID
ReadControllerDescriptors (
  VOID
  )
{
  USB_PLATFORM_POLICY_PROTOCOL *Policy = LocatePolicy ();
  if (Policy == NULL) {
    return;
  }
  CONST USB_SMM_CONTROLLER_DESCRIPTOR *Records = (CONST USB_SMM_CONTROLLER_DESCRIPTOR *)Policy->GetControllerDescriptors ();
  if (Records == NULL) {
    return;
  }
  for (UINTN Index = 0; Index < PolicyControllerCount; Index++) {
    CopyMem (gUsbSmmCore.ControllerDescriptors[Index].Data, Records[Index].Data, sizeof (Records[Index].Data));
    gUsbSmmCore.ControllerDescriptors[Index].LegacyManaged = 1;
  }
}
