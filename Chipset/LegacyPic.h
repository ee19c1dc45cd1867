// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The host's 8259 interrupt controllers as the emulation consults them:
  whether the host is inside its IRQ1 or IRQ12 handler, and the IRQ12 mask.
  Every access of the module to the interrupt controllers is here.
**/
#ifndef CHIPSET_LEGACY_PIC_H_
#define CHIPSET_LEGACY_PIC_H_

#include "UsbSmmUefi/UefiBaseType.h"

/**
  TRUE while IRQ1 is in service at the master controller. Leaves the master
  selecting its in-service register for reads of its command port.
**/
BOOLEAN
LegacyPicIrq1InService (
  VOID
  );

/**
  TRUE while IRQ12 is in service at the slave controller. Leaves the slave
  selecting its in-service register for reads of its command port.
**/
BOOLEAN
LegacyPicIrq12InService (
  VOID
  );

/**
  Clears the IRQ12 bit of the slave controller's mask, leaving the others.
**/
VOID
LegacyPicUnmaskIrq12 (
  VOID
  );

#endif // CHIPSET_LEGACY_PIC_H_
