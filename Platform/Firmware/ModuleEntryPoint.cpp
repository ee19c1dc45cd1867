// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The image's entry point. The SMM core calls it once, in SMM, with the
  image handle and the UEFI system table; it sets up what the seam needs
  (the service tables, the SMRAM map) and then runs the module's entry.
  A seam that cannot be set up fails the load: the module would otherwise
  run without its SMM services or without a way to check caller buffers.
**/
#include "FirmwareSeam.h"
#include "UsbSmm/Core/UsbSmmCore.h"

extern "C"
EFI_STATUS
EFIAPI
_ModuleEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = FirmwareServicesTablesInit (SystemTable);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = FirmwareSmramMapRead ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return UsbSmmCoreEntryPoint (ImageHandle, SystemTable);
}
