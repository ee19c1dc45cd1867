// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The driver entry point. It decides whether the module serves this boot,
  makes the core protocol available to the siblings, and reads the platform
  configuration while boot services still exist. Legacy emulation waits
  for command 1.
**/
#include "Platform/BaseMemoryLib.h"
#include "Platform/DebugLib.h"
#include "Platform/ServicesTables.h"
#include "UsbSmmCore.h"
#include "UsbSmmGuids.h"

namespace {

// The members this module owns; the siblings' parts stay as they are.
VOID
InitializeCoreMembers (
  VOID
  )
{
  gUsbSmmCore.CurrentController      = 0;
  gUsbSmmCore.SiblingCleared1        = 0;
  gUsbSmmCore.SiblingCleared0        = 0;
  gUsbSmmCore.ControllerPhase        = 0xFF;
  gUsbSmmCore.HcBinding.Supported    = NULL;
  gUsbSmmCore.StopOtherControllers   = StopOtherControllers;
  gUsbSmmCore.ConnectDevice          = ConnectDevice;
  gUsbSmmCore.DisconnectDevice       = DisconnectDevice;
  gUsbSmmCore.MatchPolicyIdA         = MatchPolicyIdA;
  gUsbSmmCore.MatchPolicyIdB         = MatchPolicyIdB;
  gUsbSmmCore.IsKnownRecordSignature = IsKnownRecordSignature;
  ZeroMem (gUsbSmmCore.HcTable, sizeof (gUsbSmmCore.HcTable));
}

} // namespace

EFI_STATUS
EFIAPI
UsbSmmCoreEntryPoint (
  IN EFI_HANDLE        /* ImageHandle */,
  IN EFI_SYSTEM_TABLE  * /* SystemTable */
  )
{
  if (!IsBiosBootMode ()) {
    return EFI_SUCCESS;
  }

  EFI_HANDLE CoreHandle = NULL;
  EFI_STATUS Status     = gSmst->SmmInstallProtocolInterface (
                                   &CoreHandle,
                                   &gUsbSmmCoreProtocolGuid,
                                   EFI_NATIVE_INTERFACE,
                                   &gUsbSmmCore
                                   );
  ASSERT_EFI_ERROR (Status);
  InitializeCoreMembers ();

  EFI_HANDLE DispatchHandle = NULL;
  Status = gSmst->SmiHandlerRegister (ControllerUpdateHandler, &gUsbControllerUpdateGuid, &DispatchHandle);
  ASSERT_EFI_ERROR (Status);
  Status = gSmst->SmiHandlerRegister (LegacyUsbControlHandler, &gLegacyUsbControlGuid, &DispatchHandle);
  ASSERT_EFI_ERROR (Status);

  ReadPlatformConfig ();
  ReadUsb3SettingOption ();
  ReadUsbPortsOption ();
  ReadControllerDescriptors ();
  return Status;
}
