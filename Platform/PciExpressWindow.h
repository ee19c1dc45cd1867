// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Where the PCI Express (ECAM) window lies: a setting of the platform, its
  base and its size in bytes (256 MiB for 256 buses). No device's registers
  may lie over it, since a memory access there is a configuration access.
**/
#ifndef PLATFORM_PCI_EXPRESS_WINDOW_H_
#define PLATFORM_PCI_EXPRESS_WINDOW_H_

#include "UsbSmmUefi/UefiBaseType.h"

extern "C" {
/** The physical address where the PCI Express window starts. **/
UINT64 EFIAPI PlatformPciExpressBase (VOID);

/** The window's size in bytes (1 MiB a bus). **/
UINT64 EFIAPI PlatformPciExpressSize (VOID);
}

#endif // PLATFORM_PCI_EXPRESS_WINDOW_H_
