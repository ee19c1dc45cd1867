// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The SMI handlers that exist only while legacy emulation runs (and after a
  hand-off): the port-trap entry and the host-controller handler as
  USB-legacy SMIs of the platform's two device paths, and the software-SMI
  service.

  A handler that is still registered is not registered again: each start
  would otherwise add a registration that no stop could remove, and a
  software SMI would be served once per earlier start. The dispatch
  protocols are the platform's: a registration they refuse leaves no
  handle (the next start tries again), and a handle is forgotten once it
  has been handed to UnRegister, whatever the answer.
**/
#include "Kbc.h"
#include "UsbSmmCore.h"
#include "UsbSmmGuids.h"

namespace {

VOID
RegisterUsbLegacy (
  IN  EFI_SMM_USB_DISPATCH2_PROTOCOL  *UsbDispatch,
  IN  EFI_SMM_HANDLER_ENTRY_POINT2    Handler,
  IN  EFI_DEVICE_PATH_PROTOCOL        *Device,
  OUT EFI_HANDLE                      *Handle
  )
{
  if (*Handle != NULL) {
    return;
  }
  EFI_SMM_USB_REGISTER_CONTEXT Context = { UsbLegacy, Device };
  if (EFI_ERROR (UsbDispatch->Register (UsbDispatch, Handler, &Context, Handle))) {
    *Handle = NULL;
  }
}

VOID
RegisterSwSmi (
  IN  EFI_SMM_SW_DISPATCH2_PROTOCOL  *SwDispatch,
  OUT EFI_HANDLE                     *Handle
  )
{
  if (*Handle != NULL) {
    return;
  }
  EFI_SMM_SW_REGISTER_CONTEXT Context = { SwSmiUsbService };
  if (EFI_ERROR (SwDispatch->Register (SwDispatch, SwSmiEntry, &Context, Handle))) {
    *Handle = NULL;
  }
}

VOID
UnregisterUsb (
  IN     EFI_SMM_USB_DISPATCH2_PROTOCOL  *UsbDispatch,
  IN OUT EFI_HANDLE                      *Handle
  )
{
  if (*Handle == NULL) {
    return;
  }
  UsbDispatch->UnRegister (UsbDispatch, *Handle);
  *Handle = NULL;
}

} // namespace

VOID
RegisterLegacySmis (
  VOID
  )
{
  EFI_SMM_USB_DISPATCH2_PROTOCOL *UsbDispatch = (EFI_SMM_USB_DISPATCH2_PROTOCOL *)LocateSmmProtocol (&gEfiSmmUsbDispatch2ProtocolGuid);
  if (UsbDispatch != NULL) {
    RegisterUsbLegacy (UsbDispatch, KbcTrapEntry, gPlatformConfig.KbcTrapDevicePath, &gLegacyLifecycle.KbcTrapHandle);
    RegisterUsbLegacy (UsbDispatch, HcSmiHandler, gPlatformConfig.HcSmiDevicePath, &gLegacyLifecycle.HcSmiHandle);
  }
  EFI_SMM_SW_DISPATCH2_PROTOCOL *SwDispatch = (EFI_SMM_SW_DISPATCH2_PROTOCOL *)LocateSmmProtocol (&gEfiSmmSwDispatch2ProtocolGuid);
  if (SwDispatch != NULL) {
    RegisterSwSmi (SwDispatch, &gLegacyLifecycle.SwSmiHandle);
  }
}

VOID
UnregisterLegacySmis (
  VOID
  )
{
  EFI_SMM_USB_DISPATCH2_PROTOCOL *UsbDispatch = (EFI_SMM_USB_DISPATCH2_PROTOCOL *)LocateSmmProtocol (&gEfiSmmUsbDispatch2ProtocolGuid);
  if (UsbDispatch != NULL) {
    UnregisterUsb (UsbDispatch, &gLegacyLifecycle.KbcTrapHandle);
    UnregisterUsb (UsbDispatch, &gLegacyLifecycle.HcSmiHandle);
  }
  EFI_SMM_SW_DISPATCH2_PROTOCOL *SwDispatch = (EFI_SMM_SW_DISPATCH2_PROTOCOL *)LocateSmmProtocol (&gEfiSmmSwDispatch2ProtocolGuid);
  if ((SwDispatch != NULL) && (gLegacyLifecycle.SwSmiHandle != NULL)) {
    SwDispatch->UnRegister (SwDispatch, gLegacyLifecycle.SwSmiHandle);
    gLegacyLifecycle.SwSmiHandle = NULL;
  }
}

EFI_STATUS
EFIAPI
HcSmiHandler (
  IN EFI_HANDLE  /* DispatchHandle */,
  IN CONST VOID  * /* Context */ OPTIONAL,
  IN OUT VOID    * /* CommBuffer */ OPTIONAL,
  IN OUT UINTN   * /* CommBufferSize */ OPTIONAL
  )
{
  ServiceHostControllers ();
  return EFI_SUCCESS;
}
