// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  USB HID boot mice as the emulated PS/2 mouse: connect, boot protocol, the
  BIOS data area's pointing-device bit, IRQ12 unmasked, and the interrupt
  transfer and its completion into the mouse translation.

  Caution: MouseReportComplete receives a report whose length the device
  chooses; exactly one boot report (3 bytes) is read, whatever DataLength
  says, and a report shorter than one is not read at all.
**/
#include "Chipset/LegacyPic.h"
#include "Kbc.h"
#include "ReportTranslation.h"
#include "LegacyDeviceRecord.h"
#include "LegacyKeyboardMouse.h"
#include "Platform/BaseMemoryLib.h"
#include "Platform/IoLib.h"
#include "Platform/ServicesTables.h"
#include "UsbDeviceRequests.h"
#include "UsbSmmGuids.h"

namespace {

constexpr UINTN   BiosEquipmentWord     = 0x410;
constexpr UINT16  EquipmentPointingDevice = 0x0004;

// The record behind a marker, or NULL when the marker is not one of ours
// (another driver may have put its own protocol on the device's handle).
LegacyMouseDevice *
MouseFromMarker (VOID *Marker)
{
  if (Marker == NULL) {
    return NULL;
  }
  LegacyMouseDevice *Mouse = BASE_CR (Marker, LegacyMouseDevice, PointerMarker);
  if (Mouse->Signature != LEGACY_MOUSE_SIGNATURE) {
    return NULL;
  }
  return Mouse;
}

// At connect only the low byte of wMaxPacketSize is asked for; a restart
// after an error asks for all of it.
EFI_STATUS
StartMouseTransfer (LegacyMouseDevice *Mouse, UINTN DataLength)
{
  return Mouse->UsbIo->UsbAsyncInterruptTransfer (
                         Mouse->UsbIo,
                         Mouse->IntEndpointDescriptor.EndpointAddress,
                         TRUE,
                         Mouse->IntEndpointDescriptor.Interval,
                         DataLength,
                         MouseReportComplete,
                         Mouse
                         );
}

EFI_STATUS
InitLegacyMouse (LegacyMouseDevice *Mouse)
{
  UINT8       Iface    = Mouse->InterfaceDescriptor.InterfaceNumber;
  UINT8       Protocol = 0xFF;
  EFI_STATUS  Status   = UsbDeviceRequest (Mouse->UsbIo, UsbTypeClassInterfaceIn, HidRequestGetProtocol, 0, Iface,
                                          EfiUsbDataIn, &Protocol, 1);

  // Unlike the keyboard, a mouse that refuses boot protocol is not taken.
  if (EFI_ERROR (Status) || (Protocol != HidBootProtocol)) {
    Status = UsbHidSetBootProtocol (Mouse->UsbIo, Iface);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  UsbHidSetIdle (Mouse->UsbIo, Iface);
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS
ConnectLegacyMouse (
  IN USB_SMM_DEVICE  *Device
  )
{
  gKbc.KbcDevicePresent |= KbcMouseConnected;

  LegacyMouseDevice *Mouse = NULL;
  EFI_STATUS Status = NewLegacyDeviceRecord (Device, LEGACY_MOUSE_SIGNATURE, &Mouse);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = InitLegacyMouse (Mouse);
  if (!EFI_ERROR (Status)) {
    Status = StartMouseTransfer (Mouse, Mouse->IntEndpointDescriptor.MaxPacketSize & 0xFF);
  }
  if (EFI_ERROR (Status)) {
    gSmst->SmmFreePool (Mouse);
    return Status;
  }

  Status = InstallLegacyDeviceMarker (Mouse, &gEfiSimplePointerProtocolGuid, &Mouse->PointerMarker);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  MmioWrite16 (BiosEquipmentWord, (UINT16)(MmioRead16 (BiosEquipmentWord) | EquipmentPointingDevice));
  LegacyPicUnmaskIrq12 ();
  // A packet's later bytes are paced: the repeat timer delivers them, so a
  // mouse alone needs it as well. Without one the host's accesses still do.
  LocateRepeatTimerHc ();
  return EFI_SUCCESS;
}

// The equipment bit, the IRQ12 mask and the presence bit stay as they are.
EFI_STATUS
DisconnectLegacyMouse (
  IN USB_SMM_DEVICE  *Device
  )
{
  VOID *Marker = NULL;

  if (EFI_ERROR (gSmst->SmmHandleProtocol (Device->DeviceHandle, &gEfiSimplePointerProtocolGuid, &Marker))) {
    return EFI_NOT_FOUND;
  }
  LegacyMouseDevice *Mouse = MouseFromMarker (Marker);
  if (Mouse == NULL) {
    return EFI_NOT_FOUND;
  }
  gSmst->SmmUninstallProtocolInterface (Mouse->Handle, &gEfiSimplePointerProtocolGuid, &Mouse->PointerMarker);
  UsbCancelInterruptTransfer (&Device->UsbIo, Mouse->IntEndpointDescriptor.EndpointAddress);
  return gSmst->SmmFreePool (Mouse);
}

EFI_STATUS
EFIAPI
MouseReportComplete (
  IN VOID    *Data,
  IN UINTN   DataLength,
  IN VOID    *Context,
  IN UINT32  Result
  )
{
  // The context is what the host-controller driver hands back: a NULL or
  // foreign one is refused and the record is not used.
  LegacyMouseDevice *Mouse = (LegacyMouseDevice *)Context;
  if (Mouse == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Mouse->Signature != LEGACY_MOUSE_SIGNATURE) {
    return EFI_INVALID_PARAMETER;
  }
  if (Result != EFI_USB_NOERROR) {
    UINT8 Endpoint = Mouse->IntEndpointDescriptor.EndpointAddress;
    if ((Result & EFI_USB_ERR_STALL) != 0) {
      UsbClearEndpointHalt (Mouse->UsbIo, Endpoint);
    }
    UsbCancelInterruptTransfer (Mouse->UsbIo, Endpoint);
    StartMouseTransfer (Mouse, Mouse->IntEndpointDescriptor.MaxPacketSize);
    return EFI_SUCCESS;
  }
  // A report shorter than the boot format is ignored: the buttons or the
  // movement it lacks would come from another device's bytes. Bytes beyond
  // it are not boot format and stay out of the shared buffer.
  if ((Data == NULL) || (DataLength < MouseBootReportSize)) {
    return EFI_SUCCESS;
  }
  CopyMem (gLegacyReports.CurrentReport, Data, MouseBootReportSize);
  TranslateMouseReport ();
  return EFI_SUCCESS;
}
