// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Port I/O and memory-mapped I/O, as the module reaches the hardware.

  Physical memory that is not a device (the BIOS data area) is read and
  written through the MMIO functions as well, so that a test bench can route
  every hardware access.
**/
#ifndef PLATFORM_IO_LIB_H_
#define PLATFORM_IO_LIB_H_

#include "UsbSmmUefi/UefiBaseType.h"

extern "C" {
UINT8  EFIAPI IoRead8 (UINTN Port);
UINT16 EFIAPI IoRead16 (UINTN Port);
UINT32 EFIAPI IoRead32 (UINTN Port);
UINT8  EFIAPI IoWrite8 (UINTN Port, UINT8 Value);
UINT16 EFIAPI IoWrite16 (UINTN Port, UINT16 Value);
UINT32 EFIAPI IoWrite32 (UINTN Port, UINT32 Value);

UINT8  EFIAPI MmioRead8 (UINTN Address);
UINT16 EFIAPI MmioRead16 (UINTN Address);
UINT32 EFIAPI MmioRead32 (UINTN Address);
UINT8  EFIAPI MmioWrite8 (UINTN Address, UINT8 Value);
UINT16 EFIAPI MmioWrite16 (UINTN Address, UINT16 Value);
UINT32 EFIAPI MmioWrite32 (UINTN Address, UINT32 Value);
}

#endif // PLATFORM_IO_LIB_H_
