// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The service tables that the driver-entry wrapper captures before the entry
  point runs. gBS is valid during the entry point only.
**/
#ifndef PLATFORM_SERVICES_TABLES_H_
#define PLATFORM_SERVICES_TABLES_H_

#include "UsbSmmUefi/Uefi.h"

extern "C" {
/** The SMM system table: the SMM services, the SMI handler registration and
    the SMM protocol database, valid for the module's lifetime. **/
extern EFI_SMM_SYSTEM_TABLE2  *gSmst;

/** The boot services table: valid during the entry point only (the module
    reads the platform's policy and setup there); never used from an SMI. **/
extern EFI_BOOT_SERVICES      *gBS;
}

#endif // PLATFORM_SERVICES_TABLES_H_
