// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The port-trap stand-in: QEMU's chipset traps no port, so software SMI
  USB_SMM_QEMU_PORT_TRAP_STAND_IN plays the PCH's port 0x60/0x64 trap for
  the module (see UsbSmmQemuReport.h for what the caller puts where). The
  trap register and the interrupt-generation port are QEMU's plain LPC
  configuration bytes and TCO register, so the stand-in also plays their
  write-1-to-clear status and reports what the child left there. Test only.

  C++ like the module, so that the register offsets are the module's own.
**/
extern "C" {
#include "SmmDispatch.h"

#include <Library/BaseMemoryLib.h>
#include <Library/SmmServicesTableLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SmmCpu.h>
#include <Protocol/SmmUsbDispatch2.h>
}

#include "Chipset/Pch.h"
#include "PlatformConfig.h"
#include "UsbPlatformPolicy.h"

extern "C" EFI_GUID gUsbPlatformPolicyProtocolGuid;

USB_SMM_QEMU_PORT_TRAP mPortTrap;

namespace {

constexpr UINT8 TrapKinds = 4; // status bits 0-3 of the trap status byte
constexpr UINT8 TrapWriteOfPort60 = 1;
constexpr UINT8 TrapWriteOfPort64 = 3;
constexpr UINT8 UnenabledTrapStatus = 0x10; // bit 4 has no enable in PchTrapEnableMask
static_assert((UnenabledTrapStatus & PchTrapEnableMask) == 0, "the stand-in's own status bit is never enabled");

UINT8 mPortTrapPath[PlatformDevicePathLength];
EFI_SMM_CPU_PROTOCOL *mSmmCpu;

DISPATCH_CHILD *
PortTrapChild(
  VOID)
{
  for (UINT32 Index = 0; Index < mChildCount; Index++) {
    DISPATCH_CHILD *Child = &mChildren[Index];
    if ((Child->Record.Kind == USB_SMM_QEMU_KIND_USB) && (Child->Record.Live != 0) &&
        (CompareMem(Child->Record.DevicePath, mPortTrapPath, sizeof(mPortTrapPath)) == 0)) {
      return Child;
    }
  }

  return NULL;
}

// A write's byte is the caller's AH; the trapped instruction would have
// had it in AL.
VOID PutWrittenByteInAl(
  IN UINTN Cpu)
{
  UINT64 Rax = 0;

  if (EFI_ERROR(mSmmCpu->ReadSaveState(mSmmCpu, sizeof(Rax), EFI_SMM_SAVE_STATE_REGISTER_RAX, Cpu, &Rax))) {
    return;
  }

  UINT8 Al = (UINT8)(Rax >> 8);
  mSmmCpu->WriteSaveState(mSmmCpu, sizeof(Al), EFI_SMM_SAVE_STATE_REGISTER_RAX, Cpu, &Al);
}

UINT8
IrqGeneration(
  VOID)
{
  UINT32 PmBase = PciExpressRead32(PCH_LPC_ADDRESS(PchLpcPmAcpiBaseRegister)) & 0xFF80;
  return (PmBase == 0) ? 0xFF : IoRead8(PmBase + PchPmKbcIrqGeneration);
}

} // namespace

extern "C" VOID
PortTrapStandIn(
  IN UINT8 TrapKind)
{
  DISPATCH_CHILD *Child = PortTrapChild();

  if ((Child == NULL) || (TrapKind >= TrapKinds) || (mSmmCpu == NULL)) {
    mPortTrap.Unanswered++;
    return;
  }

  if ((TrapKind == TrapWriteOfPort60) || (TrapKind == TrapWriteOfPort64)) {
    PutWrittenByteInAl(gSmst->CurrentlyExecutingCpu);
  }

  // Beside the pending bit, the status of a trap the module never enables:
  // an acknowledgement of exactly the pending bit leaves it set.
  UINTN Status = PCH_LPC_ADDRESS(PchLpcKbcTrapStatusByte);
  PciExpressWrite8(Status, (UINT8)((1U << TrapKind) | UnenabledTrapStatus));

  EFI_SMM_USB_REGISTER_CONTEXT Context = {UsbLegacy, (EFI_DEVICE_PATH_PROTOCOL *)mPortTrapPath};
  UINTN Size = 0;
  mPortTrap.Calls++;
  Child->Handler((EFI_HANDLE)Child, &Context, NULL, &Size);

  // QEMU keeps the byte as written: what the child wrote is what it holds
  // now (or the stand-in's own value, if it wrote nothing). Then every
  // status is taken back, as the PCH's would clear after the acknowledgement.
  UINT8 Written = PciExpressRead8(Status);
  PciExpressWrite8(Status, 0);
  mPortTrap.StatusWritten = Written;
  mPortTrap.IrqGeneration = IrqGeneration();
  mPortTrap.SavedAl = 0;
  mSmmCpu->ReadSaveState(mSmmCpu, sizeof(mPortTrap.SavedAl), EFI_SMM_SAVE_STATE_REGISTER_RAX, gSmst->CurrentlyExecutingCpu, &mPortTrap.SavedAl);
}

extern "C" UINT8
PortTrapEnables(
  VOID)
{
  return PciExpressRead8(PCH_LPC_ADDRESS(PchLpcKbcTrapRegister));
}

/**
  Keeps the platform policy's port-trap device path (a boot-services
  protocol, so only at the entry point) and the SMM CPU protocol.
**/
extern "C" EFI_STATUS
PortTrapStandInInit(
  VOID)
{
  USB_PLATFORM_POLICY_PROTOCOL *Policy = NULL;

  EFI_STATUS Status = gSmst->SmmLocateProtocol(&gEfiSmmCpuProtocolGuid, NULL, (VOID **)&mSmmCpu);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Status = gBS->LocateProtocol(&gUsbPlatformPolicyProtocolGuid, NULL, (VOID **)&Policy);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  CONST PLATFORM_CONFIG *Config = (CONST PLATFORM_CONFIG *)Policy->GetConfiguration();
  if ((Config == NULL) || (Config->KbcTrapDevicePath == NULL)) {
    return EFI_NOT_FOUND;
  }

  CopyMem(mPortTrapPath, Config->KbcTrapDevicePath, sizeof(mPortTrapPath));
  return EFI_SUCCESS;
}
