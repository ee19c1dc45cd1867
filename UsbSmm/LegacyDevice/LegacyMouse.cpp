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

// At connect only the low byte of wMaxPacketSize is asked for; a restart
// after an error asks for all of it.
constexpr LEGACY_REPORT_FORMAT  MouseReports = {
  LEGACY_MOUSE_SIGNATURE, MouseBootReportSize, TRUE, MouseReportComplete
};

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
    Status = StartLegacyTransfer (Mouse, Mouse->IntEndpointDescriptor.MaxPacketSize & 0xFF, MouseReportComplete);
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
  LegacyMouseDevice *Mouse = FindLegacyDeviceRecord<LegacyMouseDevice> (
                               Device, &gEfiSimplePointerProtocolGuid,
                               OFFSET_OF (LegacyMouseDevice, PointerMarker), LEGACY_MOUSE_SIGNATURE);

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
  LegacyMouseDevice *Mouse = NULL;
  EFI_STATUS Status = OpenLegacyReport (MouseReports, Data, DataLength, Context, Result, &Mouse);

  // A mouse's failed transfer, restarted, is answered as a success.
  if (Status != EFI_SUCCESS) {
    return (Status == EFI_INVALID_PARAMETER) ? Status : EFI_SUCCESS;
  }
  // Bytes beyond the boot report are not boot format and stay out of the
  // shared buffer.
  CopyMem (gLegacyReports.CurrentReport, Data, MouseBootReportSize);
  TranslateMouseReport ();
  return EFI_SUCCESS;
}
