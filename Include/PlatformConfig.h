// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The platform configuration block that the platform policy supplies at load
  time (288 bytes, copied into SMRAM), and the values of the setup options
  the module reads.
**/
#ifndef PLATFORM_CONFIG_H_
#define PLATFORM_CONFIG_H_

#include "UsbSmmUefi/Uefi.h"

constexpr UINTN  AllowedDeviceIdCount = 10;

typedef struct {
  UINT8                       PolicyPrivate0[160];
  UINT32                      AllowedDeviceIds[AllowedDeviceIdCount];   // a 0 entry ends the list
  UINT8                       PolicyPrivate1[40];
  UINT32                      PolicyIdA[2];
  UINT8                       PolicyPrivate2[8];
  EFI_DEVICE_PATH_PROTOCOL    *KbcTrapDevicePath;      // UsbLegacy SMI that runs the port-trap entry
  EFI_DEVICE_PATH_PROTOCOL    *HcSmiDevicePath;        // UsbLegacy SMI that runs the host-controller handler
  UINT8                       PolicyPrivate3[4];
  UINT32                      PolicyIdB;
  UINT8                       PolicyPrivate4[8];
} PLATFORM_CONFIG;

static_assert (OFFSET_OF (PLATFORM_CONFIG, AllowedDeviceIds) == 160, "AllowedDeviceIds offset");
static_assert (OFFSET_OF (PLATFORM_CONFIG, PolicyIdA) == 240, "PolicyIdA offset");
static_assert (OFFSET_OF (PLATFORM_CONFIG, KbcTrapDevicePath) == 256, "KbcTrapDevicePath offset");
static_assert (OFFSET_OF (PLATFORM_CONFIG, HcSmiDevicePath) == 264, "HcSmiDevicePath offset");
static_assert (OFFSET_OF (PLATFORM_CONFIG, PolicyIdB) == 276, "PolicyIdB offset");
static_assert (sizeof (PLATFORM_CONFIG) == 288, "PlatformConfig is 288 bytes");

// Both device paths the module copies are exactly this long.
constexpr UINTN  PlatformDevicePathLength = 22;

// The setup-option value buffer handed to the query, in bytes.
constexpr UINT16  SetupOptionBufferSize = 62;

// Decoded values of "Usb3Setting".
enum : UINT8 {
  Usb3SettingAuto    = 1,
  Usb3SettingEnabled = 2,
  Usb3SettingOther   = 3,   // any other value, no such option, or a failed query
};

#endif // PLATFORM_CONFIG_H_
