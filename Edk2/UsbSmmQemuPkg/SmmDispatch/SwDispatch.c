// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  EFI_SMM_SW_DISPATCH2_PROTOCOL over QEMU's APM ports. A root SMI handler
  reads the command port and calls the live child registered for that
  value with the command and data bytes. Every SMI runs the root handlers,
  those of SMM communication (command 0) too; a value no child holds is
  left alone, as OVMF's CPU hot-plug handler does.
**/
#include "SmmDispatch.h"

#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/SmmServicesTableLib.h>
#include <Protocol/SmmSwDispatch2.h>

// Values 0 (SMM communication) and 4 (CPU hot-plug) are OVMF's own.
#define SW_VALUE_FIRST_FREE 0x40
#define SW_VALUE_MAXIMUM 0xFF

STATIC
BOOLEAN
SwValueTaken(
  IN UINTN Value)
{
  UINT32 Index;

  if (Value == USB_SMM_QEMU_PORT_TRAP_STAND_IN) {
    return TRUE;
  }

  for (Index = 0; Index < mChildCount; Index++) {
    if ((mChildren[Index].Record.Kind == USB_SMM_QEMU_KIND_SW) &&
        (mChildren[Index].Record.Live != 0) &&
        (mChildren[Index].SwValue == Value)) {
      return TRUE;
    }
  }

  return FALSE;
}

STATIC
EFI_STATUS
EFIAPI
SwRegister(
  IN CONST EFI_SMM_SW_DISPATCH2_PROTOCOL *This,
  IN EFI_SMM_HANDLER_ENTRY_POINT2 DispatchFunction,
  IN OUT EFI_SMM_SW_REGISTER_CONTEXT *RegisterContext,
  OUT EFI_HANDLE *DispatchHandle)
{
  DISPATCH_CHILD *Child;
  UINTN Value;

  if ((DispatchFunction == NULL) || (RegisterContext == NULL) || (DispatchHandle == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // (UINTN)-1 asks for any free value.
  Value = RegisterContext->SwSmiInputValue;
  if (Value == (UINTN)-1) {
    for (Value = SW_VALUE_FIRST_FREE; Value <= SW_VALUE_MAXIMUM && SwValueTaken(Value); Value++) {
    }
  }

  if ((Value > SW_VALUE_MAXIMUM) || SwValueTaken(Value)) {
    return EFI_INVALID_PARAMETER;
  }

  Child = AddChild(USB_SMM_QEMU_KIND_SW, DispatchFunction);
  if (Child == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Child->SwValue = Value;
  Child->Record.Value = Value;
  RegisterContext->SwSmiInputValue = Value;
  *DispatchHandle = (EFI_HANDLE)Child;
  DEBUG((DEBUG_INFO, "UsbSmmQemu: SW SMI 0x%02x registered\n", (UINT32)Value));
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
SwUnRegister(
  IN CONST EFI_SMM_SW_DISPATCH2_PROTOCOL *This,
  IN EFI_HANDLE DispatchHandle)
{
  return RetireChild(USB_SMM_QEMU_KIND_SW, DispatchHandle);
}

/**
  The root SMI handler: runs on every SMI, on the processor the SMM core
  dispatches on. QEMU's save state has no I/O record naming the processor
  that wrote the port, so that is taken to be the one executing here (the
  test raises its SMIs from the boot processor).
**/
STATIC
EFI_STATUS
EFIAPI
SwRootHandler(
  IN EFI_HANDLE DispatchHandle,
  IN CONST VOID *Context OPTIONAL,
  IN OUT VOID *CommBuffer OPTIONAL,
  IN OUT UINTN *CommBufferSize OPTIONAL)
{
  EFI_SMM_SW_CONTEXT SwContext;
  EFI_SMM_SW_REGISTER_CONTEXT RegisterContext;
  UINTN Size;
  UINT32 Index;
  DISPATCH_CHILD *Child;

  SwContext.CommandPort = IoRead8(APM_COMMAND_PORT);
  SwContext.DataPort = IoRead8(APM_DATA_PORT);
  SwContext.SwSmiCpuIndex = gSmst->CurrentlyExecutingCpu;
  if (SwContext.CommandPort == USB_SMM_QEMU_PORT_TRAP_STAND_IN) {
    PortTrapStandIn(SwContext.DataPort);
    return EFI_SUCCESS;
  }

  for (Index = 0; Index < mChildCount; Index++) {
    Child = &mChildren[Index];
    if ((Child->Record.Kind == USB_SMM_QEMU_KIND_SW) && (Child->Record.Live != 0) &&
        (Child->SwValue == SwContext.CommandPort)) {
      RegisterContext.SwSmiInputValue = Child->SwValue;
      Size = sizeof(SwContext);
      mSwSmisDispatched++;
      Child->Handler((EFI_HANDLE)Child, &RegisterContext, &SwContext, &Size);
      return EFI_SUCCESS;
    }
  }

  return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
}

STATIC EFI_SMM_SW_DISPATCH2_PROTOCOL mSwDispatch = {
  SwRegister,
  SwUnRegister,
  SW_VALUE_MAXIMUM};

EFI_STATUS
InstallSwDispatch(
  VOID)
{
  EFI_STATUS Status;
  EFI_HANDLE RootHandle;
  EFI_HANDLE Handle;

  Status = gSmst->SmiHandlerRegister(SwRootHandler, NULL, &RootHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Handle = NULL;
  return gSmst->SmmInstallProtocolInterface(
    &Handle,
    &gEfiSmmSwDispatch2ProtocolGuid,
    EFI_NATIVE_INTERFACE,
    &mSwDispatch);
}
