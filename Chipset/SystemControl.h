// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The chipset's system-control ports the emulated controller drives: the
  A20 gate in port 0x92 and the reset control register 0xCF9. Every access
  of the module to them is here.
**/
#ifndef CHIPSET_SYSTEM_CONTROL_H_
#define CHIPSET_SYSTEM_CONTROL_H_

#include "UsbSmmUefi/UefiBaseType.h"

/**
  Sets the A20 gate of port 0x92 on or off, leaving the port's other bits.
**/
VOID
SystemControlSetA20 (
  IN BOOLEAN  Enabled
  );

/**
  Pulses a hard reset through port 0xCF9.
**/
VOID
SystemControlHardReset (
  VOID
  );

#endif // CHIPSET_SYSTEM_CONTROL_H_
