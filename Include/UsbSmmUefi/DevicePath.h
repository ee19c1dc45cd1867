// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Device path nodes. The module only copies and hands on device paths.
**/
#ifndef UEFI_DEVICE_PATH_H_
#define UEFI_DEVICE_PATH_H_

#include "UsbSmmUefi/UefiBaseType.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/DevicePath.h>
#else
typedef struct {
  UINT8    Type;
  UINT8    SubType;
  UINT8    Length[2];
} EFI_DEVICE_PATH_PROTOCOL;

#define HARDWARE_DEVICE_PATH      0x01
#define HW_PCI_DP                 0x01
#define END_DEVICE_PATH_TYPE      0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE  0xFF
#endif // USB_SMM_UEFI_FROM_MDEPKG

static_assert (sizeof (EFI_DEVICE_PATH_PROTOCOL) == 4, "device path node header is 4 bytes");

#endif // UEFI_DEVICE_PATH_H_
