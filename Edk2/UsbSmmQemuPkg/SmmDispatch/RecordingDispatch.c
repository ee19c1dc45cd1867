// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  EFI_SMM_USB_DISPATCH2_PROTOCOL and EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL
  that record registrations and unregistrations only: QEMU's chipset has
  neither USB-legacy SMIs nor port traps, so nothing ever calls the
  children. The report shows what the module registered.
**/
#include "SmmDispatch.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/SmmServicesTableLib.h>
#include <Protocol/SmmIoTrapDispatch2.h>
#include <Protocol/SmmUsbDispatch2.h>

/**
  The bytes of Path up to and with its end node, at most Limit. OVMF's
  device-path library asks a boot-services protocol, which SMM code must
  not call, so the nodes are walked here.
**/
STATIC
UINTN
PathBytes(
  IN CONST EFI_DEVICE_PATH_PROTOCOL *Path,
  IN UINTN Limit)
{
  CONST UINT8 *Bytes;
  UINTN Offset;
  UINTN NodeLength;

  Bytes = (CONST UINT8 *)Path;
  for (Offset = 0; Offset + 4 <= Limit; Offset += NodeLength) {
    NodeLength = Bytes[Offset + 2] | ((UINTN)Bytes[Offset + 3] << 8);
    if ((Bytes[Offset] == END_DEVICE_PATH_TYPE) || (NodeLength < 4)) {
      return MIN(Offset + 4, Limit);
    }
  }

  return Limit;
}

STATIC
EFI_STATUS
EFIAPI
UsbRegister(
  IN CONST EFI_SMM_USB_DISPATCH2_PROTOCOL *This,
  IN EFI_SMM_HANDLER_ENTRY_POINT2 DispatchFunction,
  IN CONST EFI_SMM_USB_REGISTER_CONTEXT *RegisterContext,
  OUT EFI_HANDLE *DispatchHandle)
{
  DISPATCH_CHILD *Child;
  UINTN Bytes;

  if ((DispatchFunction == NULL) || (RegisterContext == NULL) || (DispatchHandle == NULL) ||
      (RegisterContext->Device == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Child = AddChild(USB_SMM_QEMU_KIND_USB, DispatchFunction);
  if (Child == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Child->Record.Value = RegisterContext->Type;
  Bytes = PathBytes(RegisterContext->Device, USB_SMM_QEMU_PATH_BYTES);
  CopyMem(Child->Record.DevicePath, RegisterContext->Device, Bytes);
  Child->PathInSmram = InSmram((UINTN)RegisterContext->Device, Bytes);
  *DispatchHandle = (EFI_HANDLE)Child;
  DEBUG((DEBUG_INFO, "UsbSmmQemu: USB SMI type %u registered\n", (UINT32)RegisterContext->Type));
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
UsbUnRegister(
  IN CONST EFI_SMM_USB_DISPATCH2_PROTOCOL *This,
  IN EFI_HANDLE DispatchHandle)
{
  return RetireChild(USB_SMM_QEMU_KIND_USB, DispatchHandle);
}

STATIC
EFI_STATUS
EFIAPI
IoTrapRegister(
  IN CONST EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *This,
  IN EFI_SMM_HANDLER_ENTRY_POINT2 DispatchFunction,
  IN OUT EFI_SMM_IO_TRAP_REGISTER_CONTEXT *RegisterContext,
  OUT EFI_HANDLE *DispatchHandle)
{
  DISPATCH_CHILD *Child;

  if ((DispatchFunction == NULL) || (RegisterContext == NULL) || (DispatchHandle == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Child = AddChild(USB_SMM_QEMU_KIND_IO_TRAP, DispatchFunction);
  if (Child == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Child->Record.Value = RegisterContext->Address;
  Child->Record.Detail = RegisterContext->Length | ((UINT64)RegisterContext->Type << 16);
  *DispatchHandle = (EFI_HANDLE)Child;
  DEBUG((DEBUG_INFO, "UsbSmmQemu: I/O trap 0x%04x registered\n", RegisterContext->Address));
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
IoTrapUnRegister(
  IN CONST EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *This,
  IN EFI_HANDLE DispatchHandle)
{
  return RetireChild(USB_SMM_QEMU_KIND_IO_TRAP, DispatchHandle);
}

STATIC EFI_SMM_USB_DISPATCH2_PROTOCOL mUsbDispatch = {
  UsbRegister,
  UsbUnRegister};

STATIC EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL mIoTrapDispatch = {
  IoTrapRegister,
  IoTrapUnRegister};

EFI_STATUS
InstallRecordingDispatch(
  VOID)
{
  EFI_STATUS Status;
  EFI_HANDLE Handle;

  Handle = NULL;
  Status = gSmst->SmmInstallProtocolInterface(&Handle, &gEfiSmmUsbDispatch2ProtocolGuid, EFI_NATIVE_INTERFACE, &mUsbDispatch);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  return gSmst->SmmInstallProtocolInterface(&Handle, &gEfiSmmIoTrapDispatch2ProtocolGuid, EFI_NATIVE_INTERFACE, &mIoTrapDispatch);
}
