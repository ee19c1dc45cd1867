// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Who takes a USB device interface: HID boot keyboards and mice go to the
  legacy emulation, every other device to the sibling class driver, subject
  to the allow-list while the USB ports are set to "AllOff".

  Caution: ConnectDevice and DisconnectDevice receive the bus driver's
  record; its interface descriptor decides the route.
**/
#include "LegacyKeyboardMouse.h"
#include "PlatformConfig.h"
#include "UsbSmmCore.h"

namespace {

enum : UINT8 {
  UsbClassHid         = 3,
  HidSubclassBoot     = 1,
  HidProtocolKeyboard = 1,
  HidProtocolMouse    = 2,
};

BOOLEAN
IsBootInterface (CONST USB_SMM_DEVICE *Device, UINT8 Protocol)
{
  CONST EFI_USB_INTERFACE_DESCRIPTOR *Interface = Device->InterfaceDescriptor;

  return (Interface != NULL) && (Interface->InterfaceClass == UsbClassHid) &&
         (Interface->InterfaceSubClass == HidSubclassBoot) && (Interface->InterfaceProtocol == Protocol);
}

BOOLEAN
IsBootKeyboard (
  IN CONST USB_SMM_DEVICE  *Device
  )
{
  return IsBootInterface (Device, HidProtocolKeyboard);
}

BOOLEAN
IsBootMouse (
  IN CONST USB_SMM_DEVICE  *Device
  )
{
  return IsBootInterface (Device, HidProtocolMouse);
}

EFI_STATUS
CheckAllowedDevice (
  IN CONST USB_SMM_DEVICE  *Device
  )
{
  if (gSetupOptions.UsbPortsAllOff == 0) {
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < AllowedDeviceIdCount; Index++) {
    UINT32 Allowed = gPlatformConfig.AllowedDeviceIds[Index];
    if (Allowed == 0) {
      return EFI_UNSUPPORTED;
    }
    if (Allowed == Device->DeviceId) {
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

} // namespace

// Without a class driver, a device that is neither keyboard nor mouse is
// simply not taken.
EFI_STATUS
EFIAPI
ConnectDevice (
  IN USB_SMM_DEVICE  *Device
  )
{
  if (Device == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsBootKeyboard (Device)) {
    return ConnectLegacyKeyboard (Device);
  }
  if (IsBootMouse (Device)) {
    return ConnectLegacyMouse (Device);
  }

  EFI_DRIVER_BINDING_PROTOCOL &Class = gUsbSmmCore.ClassBinding;
  if (Class.Supported == NULL) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Class.Supported (NULL, Device->DeviceHandle, NULL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = CheckAllowedDevice (Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (Class.Start == NULL) {
    return EFI_UNSUPPORTED;
  }
  return Class.Start (NULL, Device->DeviceHandle, NULL);
}

EFI_STATUS
EFIAPI
DisconnectDevice (
  IN USB_SMM_DEVICE  *Device
  )
{
  if (Device == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsBootKeyboard (Device)) {
    return DisconnectLegacyKeyboard (Device);
  }
  if (IsBootMouse (Device)) {
    return DisconnectLegacyMouse (Device);
  }
  if (gUsbSmmCore.ClassBinding.Stop == NULL) {
    return EFI_UNSUPPORTED;
  }
  return gUsbSmmCore.ClassBinding.Stop (NULL, Device->DeviceHandle, 0, NULL);
}
