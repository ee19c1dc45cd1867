// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  gSmst and gBS, set before the module's entry point runs: gBS from the
  system table the SMM core passes in, gSmst from EFI_SMM_BASE2_PROTOCOL,
  the boot-services protocol through which an SMM driver finds the SMM
  system table.
**/
#include "FirmwareSeam.h"
#include "Platform/ServicesTables.h"
#include "UsbSmmUefi/SmmBase.h"

extern "C" {
EFI_SMM_SYSTEM_TABLE2  *gSmst = NULL;
EFI_BOOT_SERVICES      *gBS   = NULL;
}

namespace {

EFI_GUID  mSmmBase2ProtocolGuid = EFI_SMM_BASE2_PROTOCOL_GUID;

} // namespace

EFI_STATUS
FirmwareServicesTablesInit (
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_SMM_BASE2_PROTOCOL  *SmmBase2 = NULL;
  EFI_SMM_SYSTEM_TABLE2   *Smst     = NULL;
  EFI_STATUS              Status;

  gBS    = SystemTable->BootServices;
  Status = gBS->LocateProtocol (&mSmmBase2ProtocolGuid, NULL, (VOID **)&SmmBase2);
  if (EFI_ERROR (Status) || SmmBase2 == NULL) {
    FirmwareDebugMessage ("UsbSmmCore: no EFI_SMM_BASE2_PROTOCOL, not loaded\n");
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  Status = SmmBase2->GetSmstLocation (SmmBase2, &Smst);
  if (EFI_ERROR (Status) || Smst == NULL) {
    FirmwareDebugMessage ("UsbSmmCore: no SMM system table, not loaded\n");
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  gSmst = Smst;
  return EFI_SUCCESS;
}
