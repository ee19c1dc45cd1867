// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  USB_SMM_DEVICE: the bus driver's record of one device interface. Shared
  with that separately built driver, so the layout is fixed.
**/
#ifndef USB_SMM_DEVICE_H_
#define USB_SMM_DEVICE_H_

#include "UsbSmmUefi/Uefi.h"

typedef struct {
  UINT8                           BusPrivate[24];
  EFI_USB_INTERFACE_DESCRIPTOR    *InterfaceDescriptor;
  EFI_HANDLE                      DeviceHandle;
  EFI_USB_IO_PROTOCOL             UsbIo;
  UINT32                          BusPrivate2;
  UINT32                          DeviceId;
} USB_SMM_DEVICE;

static_assert (OFFSET_OF (USB_SMM_DEVICE, InterfaceDescriptor) == 24, "InterfaceDescriptor offset");
static_assert (OFFSET_OF (USB_SMM_DEVICE, DeviceHandle) == 32, "DeviceHandle offset");
static_assert (OFFSET_OF (USB_SMM_DEVICE, UsbIo) == 40, "UsbIo offset");
static_assert (OFFSET_OF (USB_SMM_DEVICE, DeviceId) == 148, "DeviceId offset");
static_assert (sizeof (USB_SMM_DEVICE) == 152, "USB_SMM_DEVICE size");

#endif // USB_SMM_DEVICE_H_
