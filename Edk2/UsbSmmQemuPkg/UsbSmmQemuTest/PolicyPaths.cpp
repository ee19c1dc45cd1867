// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The platform policy's device paths, saved and then overwritten, to show
  that the module copied its configuration at its entry point. C++ like the
  module, so that the layout is the module's header.
**/
extern "C" {
#include "UsbSmmQemuTest.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include "PlatformConfig.h"
#include "UsbPlatformPolicy.h"

extern "C" EFI_GUID gUsbPlatformPolicyProtocolGuid;

static_assert(POLICY_PATH_BYTES == PlatformDevicePathLength, "the module keeps this much of a path");

namespace {

// A path the module never registers with: PciRoot(0)/Pci(0x01,7)/End.
VOID Overwrite(
  IN OUT UINT8 *Path)
{
  Path[16] = 7;
  Path[17] = 1;
}

} // namespace

extern "C" EFI_STATUS
OverwritePolicyPaths(
  OUT UINT8 *KbcTrapPath,
  OUT UINT8 *HcSmiPath)
{
  USB_PLATFORM_POLICY_PROTOCOL *Policy = NULL;

  EFI_STATUS Status = gBS->LocateProtocol(&gUsbPlatformPolicyProtocolGuid, NULL, (VOID **)&Policy);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  PLATFORM_CONFIG *Config = (PLATFORM_CONFIG *)Policy->GetConfiguration();
  if ((Config == NULL) || (Config->KbcTrapDevicePath == NULL) || (Config->HcSmiDevicePath == NULL)) {
    return EFI_NOT_FOUND;
  }

  CopyMem(KbcTrapPath, Config->KbcTrapDevicePath, PlatformDevicePathLength);
  CopyMem(HcSmiPath, Config->HcSmiDevicePath, PlatformDevicePathLength);
  Overwrite((UINT8 *)Config->KbcTrapDevicePath);
  Overwrite((UINT8 *)Config->HcSmiDevicePath);
  return EFI_SUCCESS;
}
