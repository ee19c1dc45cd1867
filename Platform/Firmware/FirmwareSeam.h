// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The set-up steps of the firmware seam, which _ModuleEntryPoint runs before
  the module's entry point, and the seam's own debug output.
**/
#ifndef PLATFORM_FIRMWARE_SEAM_H_
#define PLATFORM_FIRMWARE_SEAM_H_

#include "UsbSmmUefi/Uefi.h"

/**
  gBS from the system table, gSmst from EFI_SMM_BASE2_PROTOCOL.

  @retval EFI_SUCCESS  Both tables are set.
  @return              The status of the locate or of GetSmstLocation.
**/
EFI_STATUS
FirmwareServicesTablesInit (
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/**
  Reads the SMRAM map once, through EFI_SMM_ACCESS2_PROTOCOL, into the fixed
  table that SmmIsBufferOutsideSmmValid consults. Needs gBS.

  @retval EFI_SUCCESS           The table holds at least one range.
  @retval EFI_BUFFER_TOO_SMALL  The platform reports more ranges than the table holds.
  @retval EFI_NOT_FOUND         No SMRAM range was reported.
  @return                       The status of the locate or of GetCapabilities.
  Until it succeeds every buffer counts as lying in SMRAM.
**/
EFI_STATUS
FirmwareSmramMapRead (
  VOID
  );

// Writes Length bytes to the debug port the build chose; a release image
// writes nothing.
VOID
FirmwareDebugWrite (
  IN CONST CHAR8  *Text,
  IN UINTN        Length
  );

// Writes a NUL-terminated message through FirmwareDebugWrite.
VOID
FirmwareDebugMessage (
  IN CONST CHAR8  *Text
  );

#endif // PLATFORM_FIRMWARE_SEAM_H_
