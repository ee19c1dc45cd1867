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
/** Reads the byte at I/O port Port (one in instruction): the value read. **/
UINT8  EFIAPI IoRead8 (UINTN Port);

/** Reads the 16-bit word at I/O port Port: the value read. **/
UINT16 EFIAPI IoRead16 (UINTN Port);

/** Reads the 32-bit word at I/O port Port: the value read. **/
UINT32 EFIAPI IoRead32 (UINTN Port);

/** Writes Value to I/O port Port (one out instruction); returns Value. **/
UINT8  EFIAPI IoWrite8 (UINTN Port, UINT8 Value);

/** Writes the 16-bit Value to I/O port Port; returns Value. **/
UINT16 EFIAPI IoWrite16 (UINTN Port, UINT16 Value);

/** Writes the 32-bit Value to I/O port Port; returns Value. **/
UINT32 EFIAPI IoWrite32 (UINTN Port, UINT32 Value);

/** Reads the byte at physical Address in one access: the value read. **/
UINT8  EFIAPI MmioRead8 (UINTN Address);

/** Reads the 16-bit word at physical Address (2-byte aligned) in one access. **/
UINT16 EFIAPI MmioRead16 (UINTN Address);

/** Reads the 32-bit word at physical Address (4-byte aligned) in one access;
    a device register's read side effects happen once. **/
UINT32 EFIAPI MmioRead32 (UINTN Address);

/** Writes Value to physical Address in one access; returns Value. **/
UINT8  EFIAPI MmioWrite8 (UINTN Address, UINT8 Value);

/** Writes the 16-bit Value to physical Address (2-byte aligned); returns Value. **/
UINT16 EFIAPI MmioWrite16 (UINTN Address, UINT16 Value);

/** Writes the 32-bit Value to physical Address (4-byte aligned) in one
    access; returns Value. **/
UINT32 EFIAPI MmioWrite32 (UINTN Address, UINT32 Value);
}

#endif // PLATFORM_IO_LIB_H_
