// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  PCI configuration space through the memory-mapped PCI Express window.

  An address is the offset into the window: bus << 20 | device << 15 |
  function << 12 | register. Where the window itself lies is a setting of
  the platform: each implementation of these functions adds its own base.
**/
#ifndef PLATFORM_PCI_EXPRESS_LIB_H_
#define PLATFORM_PCI_EXPRESS_LIB_H_

#include "UsbSmmUefi/UefiBaseType.h"

#define PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, Register) \
  ((((UINTN)(Bus)) << 20) | (((UINTN)(Device)) << 15) |          \
   (((UINTN)(Function)) << 12) | ((UINTN)(Register)))

extern "C" {
/** Reads the configuration byte at Address (PCI_EXPRESS_LIB_ADDRESS). **/
UINT8  EFIAPI PciExpressRead8 (UINTN Address);

/** Reads the 16-bit configuration register at Address (2-byte aligned). **/
UINT16 EFIAPI PciExpressRead16 (UINTN Address);

/** Reads the 32-bit configuration register at Address (4-byte aligned). **/
UINT32 EFIAPI PciExpressRead32 (UINTN Address);

/** Writes Value to the configuration byte at Address; returns Value. **/
UINT8  EFIAPI PciExpressWrite8 (UINTN Address, UINT8 Value);

/** Writes the 16-bit Value at Address (2-byte aligned); returns Value. **/
UINT16 EFIAPI PciExpressWrite16 (UINTN Address, UINT16 Value);

/** Writes the 32-bit Value at Address (4-byte aligned); returns Value. **/
UINT32 EFIAPI PciExpressWrite32 (UINTN Address, UINT32 Value);
}

#endif // PLATFORM_PCI_EXPRESS_LIB_H_
