// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Software SMI 0x25: a register-based USB service of the sibling drivers,
  reached from outside SMM.

  Caution: SwSmiEntry and ServiceSwSmi receive outside input: the caller's
  saved registers, among them the address (EDI) and the length of a buffer
  that only the sibling reads. The buffer is checked to lie wholly outside
  SMRAM before the sibling is called; a request that fails a check is
  dropped and the caller's registers stay as they were.
**/
#include "Platform/SmmMemLib.h"
#include "SaveStateAccess.h"
#include "UsbSmmCore.h"

EFI_STATUS
EFIAPI
SwSmiEntry (
  IN EFI_HANDLE  /* DispatchHandle */,
  IN CONST VOID  * /* Context */ OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   * /* CommBufferSize */ OPTIONAL
  )
{
  CONST EFI_SMM_SW_CONTEXT *SwContext = (CONST EFI_SMM_SW_CONTEXT *)CommBuffer;
  if ((SwContext == NULL) || (SwContext->CommandPort != SwSmiUsbService)) {
    return EFI_INTERRUPT_PENDING;
  }
  gSaveState.CurrentCpuIndex = SwContext->SwSmiCpuIndex;
  ServiceSwSmi (SwContext->DataPort);
  return EFI_SUCCESS;
}

// Without the save-state protocol (after a hand-off the handler stays
// registered) the caller's registers cannot be read, and without a sibling
// there is nobody to serve the request: both are dropped.
VOID
ServiceSwSmi (
  IN UINT8  Function
  )
{
  USB_SMM_SW_SMI_CALLBACK Callback = gUsbSmmCore.SwSmiCallback;

  if ((Callback == NULL) || (gSaveState.SmmCpu == NULL)) {
    return;
  }
  UINT32 Ebp    = SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER_RBP);
  UINT32 Edi    = SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER_RDI);
  UINT16 AxHigh = (UINT16)(SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER_RAX) >> 16);
  UINT16 Bx     = (UINT16)SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER_RBX);
  UINT16 Cx     = (UINT16)SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER_RCX);

  // Length = 2 * (Cx - (AxHigh + Bx)), in 64 bits so that nothing
  // overflows; a Cx below AxHigh + Bx names no buffer and is dropped before
  // the subtraction, so the length never wraps.
  UINT64 Consumed = (UINT64)AxHigh + (UINT64)Bx;
  if ((UINT64)Cx < Consumed) {
    return;
  }
  UINT64 Length = 2 * ((UINT64)Cx - Consumed);
  if (!SmmIsBufferOutsideSmmValid (Edi, Length)) {
    return;
  }

  UINT16 Answer = Callback (Function, Ebp, Edi, AxHigh, Bx, Cx);
  SaveStateWrite16 (Answer, EFI_SMM_SAVE_STATE_REGISTER_RAX);
  if (Answer == 0) {
    SaveStateWrite16 (0, EFI_SMM_SAVE_STATE_REGISTER_RBX);
    SaveStateWrite16 (0, EFI_SMM_SAVE_STATE_REGISTER_RCX);
  }
}
