// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The entry point of the QEMU test platform's SMM dispatch driver.
**/
#include "SmmDispatch.h"

#include <Library/DebugLib.h>

EFI_STATUS
EFIAPI
SmmDispatchEntryPoint(
  IN EFI_HANDLE ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status;

  Status = SmramRangesInit();
  if (!EFI_ERROR(Status)) {
    Status = PortTrapStandInInit();
  }

  if (!EFI_ERROR(Status)) {
    Status = RegisterReportHandler();
  }

  if (!EFI_ERROR(Status)) {
    Status = InstallSwDispatch();
  }

  if (!EFI_ERROR(Status)) {
    Status = InstallRecordingDispatch();
  }

  DEBUG((DEBUG_INFO, "UsbSmmQemu: dispatch protocols installed: %r\n", Status));
  return Status;
}
