// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The checks, in order: the module's protocol in SMRAM and the
  configuration it copied at its entry point, the legacy-control commands
  and what they register, software SMI 0x25 through the real dispatch, and
  the 8042 through the port-trap stand-in. Then the machine is powered off.
**/
#include "UsbSmmQemuTest.h"

#include <Library/PcdLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

/**
  BootMode "Uefi": the module's entry point returns at once, so nothing of
  it is there to answer.
**/
STATIC
VOID CheckBootModeUefi(
  VOID)
{
  EFI_STATUS Status;
  USB_SMM_QEMU_REPORT Report;
  REGISTRATIONS Summary;

  Status = ReadReport(&Report);
  Check(
    !EFI_ERROR(Status) && Report.CoreProtocolFound == 0,
    "BootMode Uefi: no core protocol",
    "status %r, found %u",
    Status,
    Report.CoreProtocolFound);

  Status = CommandAndReport(LEGACY_CONTROL_START, &Summary);
  Check(
    Status == EFI_NOT_FOUND && Summary.Children == 0,
    "BootMode Uefi: command 1 finds no handler and nothing is registered",
    "status %r, %u registrations",
    Status,
    Summary.Children);
  CheckPortTrapUnanswered("BootMode Uefi: no port trap is answered");
}

/**
  Without the dispatch protocols the module's depex never holds: the SMM
  core does not load it (its log says so, which the runner reads).
**/
STATIC
VOID CheckNoDispatch(
  VOID)
{
  EFI_STATUS Status;

  Status = SendLegacyControl(LEGACY_CONTROL_START);
  Check(Status == EFI_NOT_FOUND, "without dispatch protocols command 1 finds no handler", "status %r", Status);
}

STATIC
VOID CheckLegacyControl(
  VOID)
{
  EFI_STATUS Status;
  REGISTRATIONS Summary;
  UINT32 Before;

  Status = CommandAndReport(LEGACY_CONTROL_START, &Summary);
  CheckRegistered("command 1 registers the USB-legacy handlers and SW 0x25", Status, &Summary);
  Check(
    Summary.PathsInSmram && Summary.KbcTrapPath && Summary.HcSmiPath,
    "the configuration was copied into SMRAM at entry",
    "paths in SMRAM %u, as the policy had them at load %u %u",
    Summary.PathsInSmram,
    Summary.KbcTrapPath,
    Summary.HcSmiPath);
  Before = Summary.Children;

  Status = CommandAndReport(LEGACY_CONTROL_START, &Summary);
  Check(
    !EFI_ERROR(Status) && Summary.Children == Before,
    "a second command 1 registers nothing more",
    "status %r, %u registrations before, %u after",
    Status,
    Before,
    Summary.Children);

  CheckSwSmiService();
  CheckPortTrap();

  Status = CommandAndReport(LEGACY_CONTROL_STOP, &Summary);
  CheckNothingLive("command 2 unregisters all", Status, &Summary);
  CheckPortTrapUnanswered("after command 2 no port trap is answered, and the traps are off");

  Status = CommandAndReport(LEGACY_CONTROL_START, &Summary);
  CheckRegistered("a later command 1 registers again", Status, &Summary);

  Status = SendLegacyControl(7);
  Check(!EFI_ERROR(Status), "another command is refused and answered", "status %r", Status);
}

EFI_STATUS
EFIAPI
UsbSmmQemuTestMain(
  IN EFI_HANDLE ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status;
  USB_SMM_QEMU_REPORT Report;

  Line("usbsmm-qemu: start");
  Status = CommunicateInit();
  Check(!EFI_ERROR(Status), "SMM communication available", "status %r", Status);
  if (!EFI_ERROR(Status) && !FixedPcdGetBool(PcdDispatchPresent)) {
    CheckNoDispatch();
  } else if (!EFI_ERROR(Status) && FixedPcdGetBool(PcdBootModeUefi)) {
    CheckBootModeUefi();
  } else if (!EFI_ERROR(Status)) {
    Status = ReadReport(&Report);
    Check(
      !EFI_ERROR(Status) && Report.CoreProtocolFound == 1 && Report.CoreProtocolInSmram == 1,
      "core protocol installed in SMRAM",
      "status %r, found %u, in SMRAM %u",
      Status,
      Report.CoreProtocolFound,
      Report.CoreProtocolInSmram);

    // From here on the policy's memory holds other paths than at load.
    Status = OverwritePolicyPaths(gPolicyKbcTrapPath, gPolicyHcSmiPath);
    Check(!EFI_ERROR(Status), "the platform policy's paths saved and overwritten", "status %r", Status);
    CheckLegacyControl();
  }

  Line("usbsmm-qemu: %u passed, %u failed", ChecksPassed(), ChecksFailed());
  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  return EFI_SUCCESS;
}
