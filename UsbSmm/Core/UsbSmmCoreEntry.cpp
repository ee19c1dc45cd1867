// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The driver entry point. It decides whether the module serves this boot,
  makes the core protocol available to the siblings, and reads the platform
  configuration while boot services still exist. Legacy emulation waits
  for command 1.
**/
#include "Platform/BaseMemoryLib.h"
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

  // The SMM core's refusals are its own to report: the module goes on with
  // whatever it could set up, and answers with the last registration's status.
  EFI_HANDLE CoreHandle = NULL;
  gSmst->SmmInstallProtocolInterface (
           &CoreHandle,
           &gUsbSmmCoreProtocolGuid,
           EFI_NATIVE_INTERFACE,
           &gUsbSmmCore
           );
  InitializeCoreMembers ();

  EFI_HANDLE DispatchHandle = NULL;
  gSmst->SmiHandlerRegister (ControllerUpdateHandler, &gUsbControllerUpdateGuid, &DispatchHandle);
  EFI_STATUS Status = gSmst->SmiHandlerRegister (LegacyUsbControlHandler, &gLegacyUsbControlGuid, &DispatchHandle);

  ReadPlatformConfig ();
  ReadUsb3SettingOption ();
  ReadUsbPortsOption ();
  ReadControllerDescriptors ();
  return Status;
}
