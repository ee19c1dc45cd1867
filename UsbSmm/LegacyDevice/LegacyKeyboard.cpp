// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  USB HID boot keyboards as the emulated PS/2 keyboard: connect, boot
  protocol, LEDs from and back to the BIOS data area, the interrupt
  transfer and its completion into the report translation.

  Caution: KeyboardReportComplete receives a report whose length the device
  chooses; exactly one boot report is read, whatever DataLength says, and a
  report shorter than one is not read at all.
**/
#include "Kbc.h"
#include "ReportTranslation.h"
#include "LegacyDeviceRecord.h"
#include "LegacyKeyboardMouse.h"
#include "Platform/BaseMemoryLib.h"
#include "Platform/IoLib.h"
#include "Platform/ServicesTables.h"
#include "RepeatTimer.h"
#include "UsbDeviceRequests.h"
#include "UsbSmmGuids.h"

// Connects boot keyboards, feeds their reports to the shared translation and keeps their lock LEDs
// in step. A connect builds a record, configures the device, starts its interrupt transfer,
// installs the marker and only then enters the record in this list. From then on each completion
// gets the record back as its context, while KbdSetLeds reaches the records through the list.
// Disconnect finds the record from the marker and undoes these steps before freeing it, since
// marker, transfer and list all point into that memory.
LEGACY_KEYBOARD_LIST  gLegacyKeyboards;

namespace {

constexpr UINTN  BiosKeyboardFlags = 0x417;

// The BIOS flags byte and the HID output report order the locks differently, so bits are
// translated one by one and never shifted across.
enum : UINT8 {
  BdaScrollLock = 0x10,
  BdaNumLock    = 0x20,
  BdaCapsLock   = 0x40,
  HidLedNum     = 0x01,
  HidLedCaps    = 0x02,
  HidLedScroll  = 0x04,
};

constexpr UINT16  MaxConfigurationValue  = 3;
constexpr UINTN   SetConfigurationTries  = 3;

// Connect and restart alike ask for the low byte of wMaxPacketSize.
constexpr LEGACY_REPORT_FORMAT  KeyboardReports = {
  LEGACY_KEYBOARD_SIGNATURE, BootReportSize, FALSE, KeyboardReportComplete
};

VOID
SendKeyboardLeds (LegacyKeyboardDevice *Keyboard)
{
  // Num and Caps Lock on with Scroll Lock off gives 0x01 | 0x02 = 0x03.
  UINT8 Leds = (UINT8)(((Keyboard->NumLock != 0) ? HidLedNum : 0) |
                       ((Keyboard->CapsLock != 0) ? HidLedCaps : 0) |
                       ((Keyboard->ScrollLock != 0) ? HidLedScroll : 0));

  UsbDeviceRequest (Keyboard->UsbIo, UsbTypeClassInterfaceOut, HidRequestSetReport, HidOutputReportNoId,
                    Keyboard->InterfaceDescriptor.InterfaceNumber, EfiUsbDataOut, &Leds, 1);
}

// A configuration value the device cannot report, or one out of range, is
// taken to be 1.
UINT16
ReadConfigurationValue (EFI_USB_IO_PROTOCOL *UsbIo)
{
  // One byte is read into a zeroed 16-bit value, so the high byte stays 0. A reported 2 is kept, a
  // 7 becomes 1.
  UINT16      Value  = 0;
  EFI_STATUS  Status = UsbDeviceRequest (UsbIo, UsbTypeStandardDeviceIn, UsbRequestGetConfiguration, 0, 0,
                                        EfiUsbDataIn, &Value, 1);

  return (EFI_ERROR (Status) || (Value > MaxConfigurationValue)) ? 1 : Value;
}

EFI_STATUS
InitLegacyKeyboard (LegacyKeyboardDevice *Keyboard)
{
  EFI_USB_IO_PROTOCOL *UsbIo   = Keyboard->UsbIo;
  UINT8               Iface    = Keyboard->InterfaceDescriptor.InterfaceNumber;
  UINT16              Config   = ReadConfigurationValue (UsbIo);
  // Starting from an error makes the loop below run at least once; it ends at the first success.
  EFI_STATUS          Status   = EFI_DEVICE_ERROR;

  for (UINTN Try = 0; (Try < SetConfigurationTries) && EFI_ERROR (Status); Try++) {
    Status = UsbDeviceRequest (UsbIo, UsbTypeStandardDeviceOut, UsbRequestSetConfiguration, Config, 0,
                               EfiUsbNoData, NULL, 0);
  }
  if (EFI_ERROR (Status)) {
    return EFI_DEVICE_ERROR;
  }

  // The outcome of these two requests is not looked at, so neither can make the connect fail.
  UsbHidEnterBootProtocol (UsbIo, Iface);
  UsbHidSetIdle (UsbIo, Iface);

  // A new keyboard takes over the lock state the BIOS holds: flags of 0x60 turn on Num and Caps
  // Lock.
  UINT8 Flags = MmioRead8 (BiosKeyboardFlags);
  Keyboard->NumLock    = ((Flags & BdaNumLock) != 0) ? 1 : 0;
  Keyboard->CapsLock   = ((Flags & BdaCapsLock) != 0) ? 1 : 0;
  Keyboard->ScrollLock = ((Flags & BdaScrollLock) != 0) ? 1 : 0;
  SendKeyboardLeds (Keyboard);
  // No key counts as down before the first report, which is compared with these zeros.
  ZeroMem (Keyboard->LastReport, sizeof (Keyboard->LastReport));
  return Status;
}

VOID
ForgetKeyboard (LegacyKeyboardDevice *Keyboard)
{
  LEGACY_KEYBOARD_LIST &List = gLegacyKeyboards;

  for (UINTN Index = 0; Index < List.Count; Index++) {
    if (List.Keyboards[Index] == Keyboard) {
      // Closes the gap and keeps the connect order: removing B from A, B, C leaves A, C and a NULL
      // in the third slot.
      for (UINTN Later = Index + 1; Later < List.Count; Later++) {
        List.Keyboards[Later - 1] = List.Keyboards[Later];
      }
      List.Count--;
      List.Keyboards[List.Count] = NULL;
      return;
    }
  }
}

} // namespace

EFI_STATUS
ConnectLegacyKeyboard (
  IN USB_SMM_DEVICE  *Device
  )
{
  gKbc.KbcDevicePresent |= KbcKeyboardConnected;
  if (gLegacyKeyboards.Count >= LegacyKeyboardsMax) {
    return EFI_OUT_OF_RESOURCES;
  }

  LegacyKeyboardDevice *Keyboard = NULL;
  EFI_STATUS Status = NewLegacyDeviceRecord (Device, LEGACY_KEYBOARD_SIGNATURE, &Keyboard);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = InitLegacyKeyboard (Keyboard);
  if (!EFI_ERROR (Status)) {
    Status = StartLegacyTransfer (Keyboard, Keyboard->IntEndpointDescriptor.MaxPacketSize & 0xFF,
                                  KeyboardReportComplete);
  }
  if (EFI_ERROR (Status)) {
    gSmst->SmmFreePool (Keyboard);
    return Status;
  }

  Status = InstallLegacyDeviceMarker (Keyboard, &gEfiSimpleTextInProtocolGuid, &Keyboard->TextInMarker);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gLegacyKeyboards.Keyboards[gLegacyKeyboards.Count++] = Keyboard;
  return LocateRepeatTimerHc ();
}

EFI_STATUS
DisconnectLegacyKeyboard (
  IN USB_SMM_DEVICE  *Device
  )
{
  LegacyKeyboardDevice *Keyboard = FindLegacyDeviceRecord<LegacyKeyboardDevice> (
                                     Device, &gEfiSimpleTextInProtocolGuid,
                                     OFFSET_OF (LegacyKeyboardDevice, TextInMarker), LEGACY_KEYBOARD_SIGNATURE);

  if (Keyboard == NULL) {
    return EFI_NOT_FOUND;
  }
  gSmst->SmmUninstallProtocolInterface (Keyboard->Handle, &gEfiSimpleTextInProtocolGuid, &Keyboard->TextInMarker);
  UsbCancelInterruptTransfer (&Device->UsbIo, Keyboard->IntEndpointDescriptor.EndpointAddress);

  UINT8 Flags = MmioRead8 (BiosKeyboardFlags) & (UINT8)(~(BdaNumLock | BdaCapsLock | BdaScrollLock));
  Flags |= ((Keyboard->NumLock & 1) != 0) ? BdaNumLock : 0;
  Flags |= ((Keyboard->CapsLock & 1) != 0) ? BdaCapsLock : 0;
  Flags |= ((Keyboard->ScrollLock & 1) != 0) ? BdaScrollLock : 0;
  MmioWrite8 (BiosKeyboardFlags, Flags);

  ForgetKeyboard (Keyboard);
  return gSmst->SmmFreePool (Keyboard);
}

// Every keyboard connected now; the list is kept by connect and disconnect.
VOID
KbdSetLeds (
  IN UINT8  Leds
  )
{
  // Bit order differs from the HID report's: a PS/2 byte of 0x06, Num and Caps Lock, goes out as
  // 0x03. With no keyboard connected the byte is not kept.
  UINT8 ScrollLock = ((Leds & Ps2LedScrollLock) != 0) ? 1 : 0;
  UINT8 NumLock    = ((Leds & Ps2LedNumLock) != 0) ? 1 : 0;
  UINT8 CapsLock   = ((Leds & Ps2LedCapsLock) != 0) ? 1 : 0;

  for (UINTN Index = 0; Index < gLegacyKeyboards.Count; Index++) {
    LegacyKeyboardDevice *Keyboard = gLegacyKeyboards.Keyboards[Index];
    Keyboard->ScrollLock = ScrollLock;
    Keyboard->NumLock    = NumLock;
    Keyboard->CapsLock   = CapsLock;
    SendKeyboardLeds (Keyboard);
  }
}

EFI_STATUS
EFIAPI
KeyboardReportComplete (
  IN VOID    *Data,
  IN UINTN   DataLength,
  IN VOID    *Context,
  IN UINT32  Result
  )
{
  LegacyKeyboardDevice *Keyboard = NULL;
  EFI_STATUS Status = OpenLegacyReport (KeyboardReports, Data, DataLength, Context, Result, &Keyboard);

  // A short report is ignored, and the keyboard's last report stays.
  if (Status != EFI_SUCCESS) {
    return (Status == EFI_BUFFER_TOO_SMALL) ? EFI_SUCCESS : Status;
  }

  CopyMem (gLegacyReports.CurrentReport, Data, BootReportSize);
  __builtin_memcpy (gLegacyReports.PreviousReport, Keyboard->LastReport, BootReportSize);
  // A rollover report says nothing about the keys: the next report is
  // compared with the last real state.
  if (TranslateKeyboardReport ()) {
    CopyMem (Keyboard->LastReport, Data, BootReportSize);
  }
  return EFI_SUCCESS;
}
