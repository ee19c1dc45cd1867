// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The report GUIDed SMI: copies the registration table and the state of
  the module's core protocol into the caller's buffer.

  Caution: ReportHandler receives outside input, the communicate buffer,
  which is checked to lie wholly outside SMRAM and is only written.
**/
#include "SmmDispatch.h"

#include <Library/BaseMemoryLib.h>
#include <Library/SmmMemLib.h>
#include <Library/SmmServicesTableLib.h>

extern EFI_GUID gUsbSmmCoreProtocolGuid;

STATIC
EFI_STATUS
EFIAPI
ReportHandler(
  IN EFI_HANDLE DispatchHandle,
  IN CONST VOID *Context OPTIONAL,
  IN OUT VOID *CommBuffer OPTIONAL,
  IN OUT UINTN *CommBufferSize OPTIONAL)
{
  USB_SMM_QEMU_REPORT Report;
  VOID *CoreProtocol;
  UINT32 Index;
  UINT32 Request;

  // A refused message is still answered EFI_SUCCESS: the SMM core takes
  // no error from a handler.
  if ((CommBuffer == NULL) || (CommBufferSize == NULL) || (*CommBufferSize < sizeof(Report)) ||
      !SmmIsBufferOutsideSmmValid((EFI_PHYSICAL_ADDRESS)(UINTN)CommBuffer, sizeof(Report))) {
    return EFI_SUCCESS;
  }

  // The request is read once, before anything is written back.
  CopyMem(&Request, CommBuffer, sizeof(Request));
  SiblingStandInRequest(Request);

  ZeroMem(&Report, sizeof(Report));
  Report.Request = Request;
  Report.Children = mChildCount;
  Report.SwSmisDispatched = mSwSmisDispatched;
  Report.PathsInSmram = 1;
  for (Index = 0; Index < mChildCount; Index++) {
    Report.Child[Index] = mChildren[Index].Record;
    if ((mChildren[Index].Record.Kind == USB_SMM_QEMU_KIND_USB) && !mChildren[Index].PathInSmram) {
      Report.PathsInSmram = 0;
    }
  }

  Report.Sibling = mSiblingCall;
  Report.PortTrap = mPortTrap;
  Report.PortTrap.TrapEnables = PortTrapEnables();

  CoreProtocol = NULL;
  if (!EFI_ERROR(gSmst->SmmLocateProtocol(&gUsbSmmCoreProtocolGuid, NULL, &CoreProtocol))) {
    Report.CoreProtocolFound = 1;
    Report.CoreProtocolInSmram = InSmram((UINTN)CoreProtocol, 1);
  }

  CopyMem(CommBuffer, &Report, sizeof(Report));
  *CommBufferSize = sizeof(Report);
  return EFI_SUCCESS;
}

EFI_STATUS
RegisterReportHandler(
  VOID)
{
  EFI_HANDLE Handle;

  return gSmst->SmiHandlerRegister(ReportHandler, &gUsbSmmQemuReportGuid, &Handle);
}
