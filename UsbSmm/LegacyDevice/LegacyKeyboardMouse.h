// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The USB side of the emulated PS/2 keyboard and mouse: one record per
  connected HID boot keyboard or mouse, and the repeat timer that borrows a
  periodic transfer from the host controller.
**/
#ifndef LEGACY_KEYBOARD_MOUSE_H_
#define LEGACY_KEYBOARD_MOUSE_H_

#include "UsbSmmUefi/Uefi.h"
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

static_assert (OFFSET_OF (LegacyKeyboardDevice, Signature) == 0, "Signature offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, Handle) == 8, "Handle offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, UsbIo) == 16, "UsbIo offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, InterfaceDescriptor) == 24, "InterfaceDescriptor offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, IntEndpointDescriptor) == 33, "IntEndpointDescriptor offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, NumLock) == 40, "NumLock offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, CapsLock) == 41, "CapsLock offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, ScrollLock) == 42, "ScrollLock offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, LastReport) == 43, "LastReport offset");
static_assert (OFFSET_OF (LegacyKeyboardDevice, TextInMarker) == 56, "TextInMarker offset");
static_assert (sizeof (LegacyKeyboardDevice) == 64, "LegacyKeyboardDevice size");

// One connected mouse. It keeps no report: each one is complete in itself.
struct LegacyMouseDevice {
  UINTN                           Signature;
  EFI_HANDLE                      Handle;
  EFI_USB_IO_PROTOCOL             *UsbIo;
  EFI_USB_INTERFACE_DESCRIPTOR    InterfaceDescriptor;
  EFI_USB_ENDPOINT_DESCRIPTOR     IntEndpointDescriptor;
  UINT64                          PointerMarker;    // always 0; its address marks the handle
};

static_assert (OFFSET_OF (LegacyMouseDevice, Signature) == 0, "Signature offset");
static_assert (OFFSET_OF (LegacyMouseDevice, Handle) == 8, "Handle offset");
static_assert (OFFSET_OF (LegacyMouseDevice, UsbIo) == 16, "UsbIo offset");
static_assert (OFFSET_OF (LegacyMouseDevice, InterfaceDescriptor) == 24, "InterfaceDescriptor offset");
static_assert (OFFSET_OF (LegacyMouseDevice, IntEndpointDescriptor) == 33, "IntEndpointDescriptor offset");
static_assert (OFFSET_OF (LegacyMouseDevice, PointerMarker) == 40, "PointerMarker offset");
static_assert (sizeof (LegacyMouseDevice) == 48, "LegacyMouseDevice size");

// The keyboards connected now, in the order they came: set-indicators
// reaches them from here, so an LED change neither searches the handle
// database nor needs memory inside the SMI.
constexpr UINTN  LegacyKeyboardsMax = 16;

struct LEGACY_KEYBOARD_LIST {
  LegacyKeyboardDevice    *Keyboards[LegacyKeyboardsMax] = {};
  UINTN                   Count                          = 0;
};

extern LEGACY_KEYBOARD_LIST  gLegacyKeyboards;

/**
  Takes a HID boot keyboard: boot protocol, LEDs from the BIOS data area,
  its interrupt transfer, the marker on its handle, and the host controller
  of the repeat timer if none is known yet. The keyboard-present bit is set
  whatever the outcome.

  @retval EFI_SUCCESS        connected.
  @retval EFI_UNSUPPORTED    the interface has no interrupt endpoint.
  @retval EFI_DEVICE_ERROR   SET_CONFIGURATION failed three times.
  @retval EFI_OUT_OF_RESOURCES  LegacyKeyboardsMax keyboards are connected
                             already; nothing is asked of the device.
  @retval other              the failing allocation, transfer start or marker
                             installation; or, for a keyboard that is
                             connected and working, the failed locate of the
                             repeat timer's host controller.
**/
EFI_STATUS ConnectLegacyKeyboard (USB_SMM_DEVICE *Device);

/**
  Lets a keyboard go: marker off, transfer cancelled, its LED state back
  into the BIOS data area, record freed.

  @retval EFI_NOT_FOUND  the handle carries no keyboard marker of ours.
  @retval other          the status of freeing the record.
**/
EFI_STATUS DisconnectLegacyKeyboard (USB_SMM_DEVICE *Device);

/**
  Takes a HID boot mouse: boot protocol, its interrupt transfer, the marker
  on its handle, the pointing-device bit of the equipment word and IRQ12
  unmasked. The mouse-present bit is set whatever the outcome.

  @retval EFI_SUCCESS      connected.
  @retval EFI_UNSUPPORTED  the interface has no interrupt endpoint.
  @retval other            the failing allocation, SET_PROTOCOL, transfer
                           start or marker installation.
**/
EFI_STATUS ConnectLegacyMouse (USB_SMM_DEVICE *Device);

/**
  Lets a mouse go: marker off, transfer cancelled, record freed. The
  equipment word, the IRQ12 mask and the mouse-present bit stay.

  @retval EFI_NOT_FOUND  the handle carries no mouse marker of ours.
  @retval other          the status of freeing the record.
**/
EFI_STATUS DisconnectLegacyMouse (USB_SMM_DEVICE *Device);

// Puts a PS/2 LED byte (bit 0 Scroll, 1 Num, 2 Caps Lock) on every keyboard.
VOID KbdSetLeds (UINT8 Leds);

/**
  Completion of a keyboard's interrupt transfer: the first 8 bytes (the boot
  report) are translated against the same keyboard's previous whole report;
  a shorter report, or none, is ignored and changes nothing. An error
  restarts the transfer, clearing a halt first on a stall.

  @retval EFI_SUCCESS            a report, or nothing, came.
  @retval EFI_DEVICE_ERROR       the transfer failed and was restarted.
  @retval EFI_INVALID_PARAMETER  Context is no keyboard record; nothing done.
**/
EFI_STATUS EFIAPI KeyboardReportComplete (VOID *Data, UINTN DataLength, VOID *Context, UINT32 Result);

/**
  Completion of a mouse's interrupt transfer: the first 3 bytes (the boot
  report) go to the mouse translation; a shorter report, or none, is ignored
  and makes no packet. An error restarts the transfer, clearing a halt first
  on a stall.

  @retval EFI_SUCCESS            also after an error.
  @retval EFI_INVALID_PARAMETER  Context is no mouse record; nothing done.
**/
EFI_STATUS EFIAPI MouseReportComplete (VOID *Data, UINTN DataLength, VOID *Context, UINT32 Result);

// Starts the repeat timer; called by the key-press step of the keyboard
// translation when it finds the timer stopped, after it has set the tick
// count to 1. A start that fails or has no host controller sets the count
// back to 0.
VOID StartRepeatTimer ();

// Makes the repeat timer tick at its short period from now on, starting it
// if it is stopped: a byte is held back and must reach the host without help
// from it. Nothing happens without a host controller for the timer.
VOID RepeatTimerHurry ();
// Ends the short period once nothing is held back: the timer goes on at its
// usual period while a key repeats, else it stops. No effect otherwise.
VOID RepeatTimerEase ();

// Finds the host controller the repeat timer runs on, unless it is known;
// the keyboard and the mouse connects call it. Finding it leaves the timer
// stopped (tick count 0).
EFI_STATUS LocateRepeatTimerHc ();

/**
  One tick of the repeat timer, whatever its arguments say: counts it, runs
  the typematic decision, retries a byte held back, and re-arms the pseudo
  transfer while a key repeats or a byte is held back. The timer stops (tick
  count 0) when neither holds or a host-controller call fails.

  At its usual period every tick is a typematic tick. At the short period,
  while a byte is held back, a typematic tick comes only each time the usual
  period (14 ms, as asked for) has passed on the PM timer, so the typematic
  delay and interval keep their real-time length.

  @retval the status of the cancel, or of the new start.
**/
EFI_STATUS EFIAPI RepeatTimerTick (VOID *Data, UINTN DataLength, VOID *Context, UINT32 Result);

#endif // LEGACY_KEYBOARD_MOUSE_H_
