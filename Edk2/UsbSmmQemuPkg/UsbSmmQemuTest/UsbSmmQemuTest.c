// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The checks, in order: the module's protocol in SMRAM, the legacy-control
  commands and what they register, and software SMI 0x25 through the real
  dispatch. Then the machine is powered off.
**/
#include "UsbSmmQemuTest.h"

#include <Library/BaseMemoryLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

// PciRoot(0)/Pci(Device,0)/End, as the platform policy hands them out.
STATIC CONST UINT8 mKbcTrapPath[22] = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, 0x1F, 0x7F, 0xFF, 4, 0};
STATIC CONST UINT8 mHcSmiPath[22] = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, 0x1D, 0x7F, 0xFF, 4, 0};

typedef struct {
  UINT32 Children; // registrations ever made
  UINT32 LiveUsb;
  UINT32 LiveSw25;
  BOOLEAN KbcTrapPath; // a live USB-legacy registration for each path
  BOOLEAN HcSmiPath;
} REGISTRATIONS;

STATIC
VOID Summarise(
  IN CONST USB_SMM_QEMU_REPORT *Report,
  OUT REGISTRATIONS *Summary)
{
  UINT32 Index;
  CONST USB_SMM_QEMU_CHILD *Child;

  ZeroMem(Summary, sizeof(*Summary));
  Summary->Children = Report->Children;
  for (Index = 0; Index < Report->Children && Index < USB_SMM_QEMU_MAX_CHILDREN; Index++) {
    Child = &Report->Child[Index];
    if (Child->Live == 0) {
      continue;
    }

    if ((Child->Kind == USB_SMM_QEMU_KIND_USB) && (Child->Value == USB_LEGACY_TYPE)) {
      Summary->LiveUsb++;
      Summary->KbcTrapPath |= CompareMem(Child->DevicePath, mKbcTrapPath, sizeof(mKbcTrapPath)) == 0;
      Summary->HcSmiPath |= CompareMem(Child->DevicePath, mHcSmiPath, sizeof(mHcSmiPath)) == 0;
    } else if ((Child->Kind == USB_SMM_QEMU_KIND_SW) && (Child->Value == SW_SMI_USB_SERVICE)) {
      Summary->LiveSw25++;
    }
  }
}

STATIC
EFI_STATUS
CommandAndReport(
  IN UINT64 Command,
  OUT REGISTRATIONS *Summary,
  OUT UINT32 *SwSmisDispatched)
{
  EFI_STATUS Status;
  USB_SMM_QEMU_REPORT Report;

  Status = SendLegacyControl(Command);
  if (!EFI_ERROR(Status)) {
    Status = ReadReport(&Report);
  }

  Summarise(&Report, Summary);
  *SwSmisDispatched = Report.SwSmisDispatched;
  return Status;
}

STATIC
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

STATIC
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

/**
  Raises software SMI 0x25 with the given registers, as a real-mode caller
  would, and returns them as the SMI left them.
**/
STATIC
VOID RaiseSwSmi(
  IN UINT8 Function,
  IN OUT UINT64 Registers[6] // RAX RBX RCX RDX RSI RDI; AL is replaced by 0x25
)
{
  UINT64 Rax = (Registers[0] & ~(UINT64)0xFF) | SW_SMI_USB_SERVICE;
  UINT64 Rbx = Registers[1];
  UINT64 Rcx = Registers[2];
  UINT64 Rdx = Registers[3];
  UINT64 Rsi = Registers[4];
  UINT64 Rdi = Registers[5];

  IoWrite8(0xB3, Function);
  __asm__ __volatile__(
    "outb %%al, $0xB2"
    : "+a"(Rax), "+b"(Rbx), "+c"(Rcx), "+d"(Rdx), "+S"(Rsi), "+D"(Rdi)
    :
    : "memory");
  Registers[0] = Rax;
  Registers[1] = Rbx;
  Registers[2] = Rcx;
  Registers[3] = Rdx;
  Registers[4] = Rsi;
  Registers[5] = Rdi;
}

STATIC
VOID CheckLegacyControl(
  VOID)
{
  EFI_STATUS Status;
  REGISTRATIONS Summary;
  UINT32 Before;
  UINT32 SwSmis;
  UINT32 SwSmisAfter;
  USB_SMM_QEMU_REPORT Report;
  UINT64 Registers[6];
  UINT64 Sent[6];

  Status = ReadReport(&Report);
  Check(
    !EFI_ERROR(Status) && Report.CoreProtocolFound == 1 && Report.CoreProtocolInSmram == 1,
    "core protocol installed in SMRAM",
    "status %r, found %u, in SMRAM %u",
    Status,
    Report.CoreProtocolFound,
    Report.CoreProtocolInSmram);

  if (FixedPcdGetBool(PcdBootModeUefi)) {
    Status = CommandAndReport(LEGACY_CONTROL_START, &Summary, &SwSmis);
    CheckNothingLive("BootMode Uefi: command 1 registers nothing", Status, &Summary);
    return;
  }

  Status = CommandAndReport(LEGACY_CONTROL_START, &Summary, &SwSmis);
  CheckRegistered("command 1 registers the USB-legacy handlers and SW 0x25", Status, &Summary);
  Before = Summary.Children;

  Status = CommandAndReport(LEGACY_CONTROL_START, &Summary, &SwSmis);
  Check(
    !EFI_ERROR(Status) && Summary.Children == Before,
    "a second command 1 registers nothing more",
    "status %r, %u registrations before, %u after",
    Status,
    Before,
    Summary.Children);

  // No sibling driver has given the module a callback: the request is
  // dropped, and every register stays as it was.
  Sent[0] = 0x0003000000120025ULL;
  Sent[1] = 0x1111111100000001ULL;
  Sent[2] = 0x2222222200000010ULL;
  Sent[3] = 0x3333333344444444ULL;
  Sent[4] = 0x5555555566666666ULL;
  Sent[5] = 0x0000000000100000ULL;
  CopyMem(Registers, Sent, sizeof(Registers));
  RaiseSwSmi(0x01, Registers);
  Status = ReadReport(&Report);
  SwSmisAfter = Report.SwSmisDispatched;
  Check(
    !EFI_ERROR(Status) && SwSmisAfter == SwSmis + 1,
    "SW SMI 0x25 through port 0xB2 reaches the module",
    "status %r, dispatched %u before, %u after",
    Status,
    SwSmis,
    SwSmisAfter);
  Check(
    CompareMem(Registers, Sent, sizeof(Registers)) == 0,
    "SW SMI 0x25 without a sibling leaves every register",
    "RAX %lx RBX %lx RCX %lx RDI %lx",
    Registers[0],
    Registers[1],
    Registers[2],
    Registers[5]);

  Status = CommandAndReport(LEGACY_CONTROL_STOP, &Summary, &SwSmis);
  CheckNothingLive("command 2 unregisters all", Status, &Summary);

  Status = CommandAndReport(LEGACY_CONTROL_START, &Summary, &SwSmis);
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

  Line("usbsmm-qemu: start");
  Status = CommunicateInit();
  Check(!EFI_ERROR(Status), "SMM communication available", "status %r", Status);
  if (!EFI_ERROR(Status)) {
    CheckLegacyControl();
  }

  Line("usbsmm-qemu: %u passed, %u failed", ChecksPassed(), ChecksFailed());
  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  return EFI_SUCCESS;
}
