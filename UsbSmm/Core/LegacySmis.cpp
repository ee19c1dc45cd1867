// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The SMI handlers that exist only while legacy emulation runs (and after a
  hand-off): the port-trap entry and the host-controller handler as
  USB-legacy SMIs of the platform's two device paths, and the software-SMI
  service.

  A handler that is still registered is not registered again: each start
  would otherwise add a registration that no stop could remove, and a
  software SMI would be served once per earlier start.
**/
#include "Kbc.h"
#include "Platform/DebugLib.h"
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
  EFI_STATUS                   Status  = UsbDispatch->Register (UsbDispatch, Handler, &Context, Handle);
  ASSERT_EFI_ERROR (Status);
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
  EFI_STATUS                  Status  = SwDispatch->Register (SwDispatch, SwSmiEntry, &Context, Handle);
  ASSERT_EFI_ERROR (Status);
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
  EFI_STATUS Status = UsbDispatch->UnRegister (UsbDispatch, *Handle);
  ASSERT_EFI_ERROR (Status);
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
    EFI_STATUS Status = SwDispatch->UnRegister (SwDispatch, gLegacyLifecycle.SwSmiHandle);
    ASSERT_EFI_ERROR (Status);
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
