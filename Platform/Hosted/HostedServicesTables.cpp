// SPDX-License-Identifier: BSD-2-Clause-Patent
// The service-table pointers that the driver-entry wrapper fills; the virtual
// platform sets them before it calls the entry point.
#include "Platform/ServicesTables.h"

extern "C" {
EFI_SMM_SYSTEM_TABLE2 *gSmst = nullptr;
EFI_BOOT_SERVICES *gBS = nullptr;
}
