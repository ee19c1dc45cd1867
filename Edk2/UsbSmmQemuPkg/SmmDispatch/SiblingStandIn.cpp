// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The sibling stand-in: what a platform's host-controller driver does with
  software SMI 0x25. It gives the module its SwSmiCallback through
  USB_SMM_CORE_PROTOCOL on request, keeps the arguments of the last call and
  answers as USB_SMM_QEMU_SIBLING_ANSWER says, so that the application can
  see what the module handed on and what it wrote back. Test only.

  C++ like the module, so that the protocol's layout is the module's header.
**/
extern "C" {
#include "SmmDispatch.h"

#include <Library/SmmServicesTableLib.h>
}

#include "UsbSmmCoreProtocol.h"

extern "C" EFI_GUID gUsbSmmCoreProtocolGuid;

USB_SMM_QEMU_SIBLING_CALL mSiblingCall;

namespace {

UINT16
EFIAPI
SiblingSwSmiCallback(
  IN UINT8 Function,
  IN UINTN Ebp,
  IN UINTN Edi,
  IN UINT16 AxHigh,
  IN UINT16 Bx,
  IN UINT16 Cx)
{
  mSiblingCall.Calls++;
  mSiblingCall.Function = Function;
  mSiblingCall.Ebp = Ebp;
  mSiblingCall.Edi = Edi;
  mSiblingCall.AxHigh = AxHigh;
  mSiblingCall.Bx = Bx;
  mSiblingCall.Cx = Cx;
  return USB_SMM_QEMU_SIBLING_ANSWER(Function);
}

} // namespace

extern "C" VOID
SiblingStandInRequest(
  IN UINT32 Request)
{
  USB_SMM_CORE_PROTOCOL *Core = NULL;

  if ((Request != USB_SMM_QEMU_REQUEST_SIBLING_ON) && (Request != USB_SMM_QEMU_REQUEST_SIBLING_OFF)) {
    return;
  }

  if (EFI_ERROR(gSmst->SmmLocateProtocol(&gUsbSmmCoreProtocolGuid, NULL, (VOID **)&Core)) || (Core == NULL)) {
    return;
  }

  Core->SwSmiCallback = (Request == USB_SMM_QEMU_REQUEST_SIBLING_ON) ? SiblingSwSmiCallback : NULL;
}
