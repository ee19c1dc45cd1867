/** @file
  The USB side of the emulated PS/2 keyboard and mouse: one record per
  connected HID boot keyboard or mouse, and the repeat timer that borrows a
  periodic transfer from the host controller.
**/
#ifndef LEGACY_KEYBOARD_MOUSE_H_
#define LEGACY_KEYBOARD_MOUSE_H_

#include "Uefi/Uefi.h"
#include "ReportTranslation.h"
#include "UsbSmmDevice.h"

#define LEGACY_KEYBOARD_SIGNATURE  SIGNATURE_32 ('u', 'k', 'b', 'd')
#define LEGACY_MOUSE_SIGNATURE     SIGNATURE_32 ('u', 'm', 'o', 'u')


// PS/2 LED byte, as the host writes it with the set-indicators command.
enum : UINT8 {
  Ps2LedScrollLock = 0x01,
  Ps2LedNumLock    = 0x02,
  Ps2LedCapsLock   = 0x04,
  Ps2LedAll        = 0x07,
};

// One connected keyboard. Found again from the marker on its handle.
struct LegacyKeyboardDevice {
  UINTN                           Signature;
  EFI_HANDLE                      Handle;
  EFI_USB_IO_PROTOCOL             *UsbIo;
  EFI_USB_INTERFACE_DESCRIPTOR    InterfaceDescriptor;
  EFI_USB_ENDPOINT_DESCRIPTOR     IntEndpointDescriptor;
  UINT8                           NumLock;
  UINT8                           CapsLock;
  UINT8                           ScrollLock;
  UINT8                           LastReport[BootReportSize];
  UINT64                          TextInMarker;     // always 0; its address marks the handle
};

// One connected mouse. It keeps no report: each one is complete in itself.
struct LegacyMouseDevice {
  UINTN                           Signature;
  EFI_HANDLE                      Handle;
  EFI_USB_IO_PROTOCOL             *UsbIo;
  EFI_USB_INTERFACE_DESCRIPTOR    InterfaceDescriptor;
  EFI_USB_ENDPOINT_DESCRIPTOR     IntEndpointDescriptor;
  UINT64                          PointerMarker;    // always 0; its address marks the handle
};

EFI_STATUS ConnectLegacyKeyboard (USB_SMM_DEVICE *Device);
EFI_STATUS DisconnectLegacyKeyboard (USB_SMM_DEVICE *Device);
EFI_STATUS ConnectLegacyMouse (USB_SMM_DEVICE *Device);
EFI_STATUS DisconnectLegacyMouse (USB_SMM_DEVICE *Device);

// Puts a PS/2 LED byte (bit 0 Scroll, 1 Num, 2 Caps Lock) on every keyboard.
VOID KbdSetLeds (UINT8 Leds);

EFI_STATUS EFIAPI KeyboardReportComplete (VOID *Data, UINTN DataLength, VOID *Context, UINT32 Result);
EFI_STATUS EFIAPI MouseReportComplete (VOID *Data, UINTN DataLength, VOID *Context, UINT32 Result);

// Starts the repeat timer; called by the key-press step of the keyboard
// translation when it finds the timer stopped, after it has set the tick
// count to 1.
VOID StartRepeatTimer ();
EFI_STATUS EFIAPI RepeatTimerTick (VOID *Data, UINTN DataLength, VOID *Context, UINT32 Result);

#endif // LEGACY_KEYBOARD_MOUSE_H_
