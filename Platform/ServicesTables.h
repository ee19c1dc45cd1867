// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The service tables that the driver-entry wrapper captures before the entry
  point runs. gBS is valid during the entry point only.
**/
#ifndef PLATFORM_SERVICES_TABLES_H_
#define PLATFORM_SERVICES_TABLES_H_

#include "UsbSmmUefi/Uefi.h"

extern "C" {
extern EFI_SMM_SYSTEM_TABLE2  *gSmst;
extern EFI_BOOT_SERVICES      *gBS;
}

#endif // PLATFORM_SERVICES_TABLES_H_
