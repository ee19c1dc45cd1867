// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The QEMU test platform's USB_PLATFORM_POLICY_PROTOCOL and
  SETUP_QUERY_PROTOCOL, with the values of the project's virtual platform:
  a configuration block whose bytes the module only copies carry a
  pattern, an empty allow-list, policy ids 0, the two device paths
  PciRoot(0)/Pci(0x1F,0) (port traps) and PciRoot(0)/Pci(0x1D,0) (EHCI
  legacy support), and two EHCI descriptors. BootMode reads "Bios", or
  "Uefi" when PcdBootModeUefi is set; no other option exists. Test only.

  C++ like the module, so that the layouts are the module's own headers.
**/
// MdePkg's library headers are C: their functions have C linkage.
extern "C" {
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include "PlatformConfig.h"
#include "SetupQuery.h"
#include "UsbPlatformPolicy.h"
#include "UsbSmmCoreProtocol.h"

namespace {

// PCI Express addresses (window offsets) of the two EHCI controllers.
constexpr UINT64 Ehci1Address = 29ULL << 15; // bus 0, device 29, function 0
constexpr UINT64 Ehci2Address = 26ULL << 15; // bus 0, device 26, function 0

PLATFORM_CONFIG mBlock;
UINT8 mKbcTrapPath[PlatformDevicePathLength];
UINT8 mHcSmiPath[PlatformDevicePathLength];
USB_SMM_CONTROLLER_DESCRIPTOR mDescriptors[PolicyControllerCount];
USB_PLATFORM_POLICY_PROTOCOL mPolicy;
SETUP_QUERY_PROTOCOL mSetup;

// PciRoot(0)/Pci(Device,Function)/End: 12 + 6 + 4 = 22 bytes.
VOID WritePciPath(
  OUT UINT8 *Path,
  IN UINT8 Device,
  IN UINT8 Function)
{
  CONST UINT8 Acpi[12] = {ACPI_DEVICE_PATH, ACPI_DP, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}; // PNP0A03, UID 0
  CONST UINT8 Pci[6] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, Function, Device};
  CONST UINT8 End[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

  CopyMem(Path, Acpi, sizeof(Acpi));
  CopyMem(Path + 12, Pci, sizeof(Pci));
  CopyMem(Path + 18, End, sizeof(End));
}

VOID *
  EFIAPI
  GetConfiguration(
    VOID)
{
  return &mBlock;
}

VOID *
  EFIAPI
  GetControllerDescriptors(
    VOID)
{
  return mDescriptors;
}

EFI_STATUS
EFIAPI
GetOption(
  IN SETUP_QUERY_PROTOCOL * /* This */,
  IN EFI_GUID *VendorGuid,
  IN CONST CHAR16 *Name,
  IN UINTN /* Flags */,
  IN OUT UINT16 *Size,
  OUT VOID *Buffer)
{
  if ((VendorGuid == NULL) || (Name == NULL) || (Size == NULL) || (Buffer == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  if (!CompareGuid(VendorGuid, &gSetupOptionsGuid) || (StrCmp(Name, (CONST CHAR16 *)L"BootMode") != 0)) {
    return EFI_NOT_FOUND;
  }

  CONST CHAR16 *Value = FixedPcdGetBool(PcdBootModeUefi) ? (CONST CHAR16 *)L"Uefi" : (CONST CHAR16 *)L"Bios";
  UINTN Bytes = StrSize(Value);

  if (Bytes > *Size) {
    *Size = (UINT16)Bytes;
    return EFI_BUFFER_TOO_SMALL;
  }

  CopyMem(Buffer, Value, Bytes);
  *Size = (UINT16)Bytes;
  return EFI_SUCCESS;
}

VOID FillPolicy(
  VOID)
{
  UINT8 *Bytes = (UINT8 *)&mBlock;

  for (UINTN Index = 0; Index < sizeof(mBlock); Index++) {
    Bytes[Index] = (UINT8)(0xA0 ^ Index);
  }

  ZeroMem(mBlock.AllowedDeviceIds, sizeof(mBlock.AllowedDeviceIds));
  mBlock.PolicyIdA[0] = 0;
  mBlock.PolicyIdA[1] = 0;
  mBlock.PolicyIdB = 0;
  WritePciPath(mKbcTrapPath, 0x1F, 0);
  WritePciPath(mHcSmiPath, 0x1D, 0);
  mBlock.KbcTrapDevicePath = (EFI_DEVICE_PATH_PROTOCOL *)mKbcTrapPath;
  mBlock.HcSmiDevicePath = (EFI_DEVICE_PATH_PROTOCOL *)mHcSmiPath;

  CONST UINT64 Addresses[PolicyControllerCount] = {Ehci1Address, Ehci2Address};
  for (UINTN Index = 0; Index < PolicyControllerCount; Index++) {
    mDescriptors[Index].Data[0] = Addresses[Index];
    SetMem(mDescriptors[Index].Reserved, sizeof(mDescriptors[Index].Reserved), 0xEE); // not the module's
  }

  mPolicy.GetConfiguration = GetConfiguration;
  mPolicy.GetControllerDescriptors = GetControllerDescriptors;
  mSetup.GetOption = GetOption;
}

} // namespace

extern "C" EFI_STATUS
  EFIAPI
  PlatformPolicyDxeEntryPoint(
    IN EFI_HANDLE /* ImageHandle */,
    IN EFI_SYSTEM_TABLE * /* SystemTable */
  )
{
  FillPolicy();

  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
    &Handle,
    &gUsbPlatformPolicyProtocolGuid,
    &mPolicy,
    &gSetupQueryProtocolGuid,
    &mSetup,
    NULL);

  DEBUG((DEBUG_INFO, "UsbSmmQemu: platform policy and setup query installed: %r\n", Status));
  return Status;
}
