// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The module's registrations, as the dispatch driver's report shows them.
**/
#include "UsbSmmQemuTest.h"

#include <Library/BaseMemoryLib.h>

UINT8 gPolicyKbcTrapPath[POLICY_PATH_BYTES];
UINT8 gPolicyHcSmiPath[POLICY_PATH_BYTES];

STATIC
VOID Summarise(
  IN CONST USB_SMM_QEMU_REPORT *Report,
  OUT REGISTRATIONS *Summary)
{
  UINT32 Index;
  CONST USB_SMM_QEMU_CHILD *Child;

  ZeroMem(Summary, sizeof(*Summary));
  Summary->Children = Report->Children;
  Summary->PathsInSmram = Report->PathsInSmram != 0;
  for (Index = 0; Index < Report->Children && Index < USB_SMM_QEMU_MAX_CHILDREN; Index++) {
    Child = &Report->Child[Index];
    if (Child->Live == 0) {
      continue;
    }

    if ((Child->Kind == USB_SMM_QEMU_KIND_USB) && (Child->Value == USB_LEGACY_TYPE)) {
      Summary->LiveUsb++;
      Summary->KbcTrapPath |= CompareMem(Child->DevicePath, gPolicyKbcTrapPath, POLICY_PATH_BYTES) == 0;
      Summary->HcSmiPath |= CompareMem(Child->DevicePath, gPolicyHcSmiPath, POLICY_PATH_BYTES) == 0;
    } else if ((Child->Kind == USB_SMM_QEMU_KIND_SW) && (Child->Value == SW_SMI_USB_SERVICE)) {
      Summary->LiveSw25++;
    }
  }
}

EFI_STATUS
CommandAndReport(
  IN UINT64 Command,
  OUT REGISTRATIONS *Summary)
{
  EFI_STATUS Status;
  USB_SMM_QEMU_REPORT Report;

  ZeroMem(&Report, sizeof(Report));
  Status = SendLegacyControl(Command);
  if (!EFI_ERROR(Status)) {
    Status = ReadReport(&Report);
  }

  Summarise(&Report, Summary);
  return Status;
}

VOID CheckRegistered(
  IN CONST CHAR8 *Name,
  IN EFI_STATUS Status,
  IN CONST REGISTRATIONS *Summary)
{
  Check(
    !EFI_ERROR(Status) && Summary->LiveUsb == 2 && Summary->KbcTrapPath && Summary->HcSmiPath && Summary->LiveSw25 == 1,
    Name,
    "status %r, %u USB-legacy (port-trap path %u, EHCI path %u), %u SW 0x25",
    Status,
    Summary->LiveUsb,
    Summary->KbcTrapPath,
    Summary->HcSmiPath,
    Summary->LiveSw25);
}

VOID CheckNothingLive(
  IN CONST CHAR8 *Name,
  IN EFI_STATUS Status,
  IN CONST REGISTRATIONS *Summary)
{
  Check(
    !EFI_ERROR(Status) && Summary->LiveUsb == 0 && Summary->LiveSw25 == 0,
    Name,
    "status %r, %u USB-legacy, %u SW 0x25",
    Status,
    Summary->LiveUsb,
    Summary->LiveSw25);
}
