// SPDX-License-Identifier: BSD-2-Clause-Patent
// Test-local stand-ins for what the PS/2 side reaches through the USB side:
// a boot keyboard on a minimal EFI_USB_IO_PROTOCOL that keeps the LED bytes
// it is sent, and a host controller that counts the repeat timer's starts.
// Enough to watch the device commands' LED and repeat-timer effects without
// the whole USB world of the virtual platform.
#pragma once

#include <cstddef>
#include <vector>

#include "LegacyKeyboardMouse.h"
#include "RepeatTimer.h"
#include "UsbSmmDevice.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

class FakeUsbKeyboard {
public:
  FakeUsbKeyboard()
  {
    Device.InterfaceDescriptor = &Interface;
    Device.UsbIo.UsbControlTransfer = ControlTransfer;
    Device.UsbIo.UsbAsyncInterruptTransfer = AsyncInterruptTransfer;
    Device.UsbIo.UsbGetInterfaceDescriptor = GetInterfaceDescriptor;
    Device.UsbIo.UsbGetEndpointDescriptor = GetEndpointDescriptor;
  }

  // Connects the keyboard as the bus driver would; LED bytes sent at connect
  // are not kept.
  EFI_STATUS Connect(vp::VirtualPlatform &Vp)
  {
    Vp.Smm.Install(&Device.DeviceHandle, &gEfiUsbIoProtocolGuid, &Device.UsbIo);
    const EFI_STATUS Status = ConnectLegacyKeyboard(&Device);
    Leds.clear();
    return Status;
  }

  std::vector<uint8_t> Leds; // HID LED bytes of SET_REPORT, in order

private:
  // The bus driver's record with a way back to its keyboard.
  struct Record {
    USB_SMM_DEVICE Device;
    FakeUsbKeyboard *Owner;
  };

  static FakeUsbKeyboard &From(EFI_USB_IO_PROTOCOL *This)
  {
    auto *Device = reinterpret_cast<USB_SMM_DEVICE *>(reinterpret_cast<uint8_t *>(This) - offsetof(USB_SMM_DEVICE, UsbIo));
    return *reinterpret_cast<Record *>(Device)->Owner;
  }

  static EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                           EFI_USB_DATA_DIRECTION, UINT32, VOID *Data, UINTN DataLength, UINT32 *Status)
  {
    *Status = EFI_USB_NOERROR;
    if (Request->RequestType == 0x21 && Request->Request == 0x09 && DataLength == 1) {
      From(This).Leds.push_back(*static_cast<uint8_t *>(Data));
    } else if (Request->RequestType == 0x80 && DataLength >= 1) {
      *static_cast<uint8_t *>(Data) = 1; // configuration 1
    } else if (Request->RequestType == 0xA1 && DataLength >= 1) {
      *static_cast<uint8_t *>(Data) = 0; // boot protocol
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL *, UINT8, BOOLEAN, UINTN, UINTN,
                                                  EFI_ASYNC_USB_TRANSFER_CALLBACK, VOID *)
  {
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor)
  {
    *Descriptor = From(This).Interface;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetEndpointDescriptor(EFI_USB_IO_PROTOCOL *, UINT8 Index, EFI_USB_ENDPOINT_DESCRIPTOR *Descriptor)
  {
    if (Index != 0) {
      return EFI_NOT_FOUND;
    }
    *Descriptor = {7, 5, 0x81, 0x03, 8, 10};
    return EFI_SUCCESS;
  }

  EFI_USB_INTERFACE_DESCRIPTOR Interface = {9, 4, 0, 0, 1, 3, 1, 1, 0};
  Record Bus = {{}, this};
  USB_SMM_DEVICE &Device = Bus.Device;
};

// The host controller that the repeat timer borrows its tick from: here it
// only counts the starts and cancels of the pseudo transfer and answers them
// as told.
class FakeRepeatTimerHc {
public:
  FakeRepeatTimerHc()
  {
    Door.Protocol.AsyncInterruptTransfer = AsyncInterruptTransfer;
    gRepeatTimer.RepeatTimerHc = &Door.Protocol;
  }

  // Starts at the usual period (a key to repeat; not counting the return to
  // it from the short period) and at the short one (a byte held back).
  unsigned Starts() const { return StartCount; }
  unsigned ShortStarts() const { return ShortStartCount; }
  unsigned Cancels() const { return CancelCount; }
  EFI_STATUS StartStatus = EFI_SUCCESS;
  EFI_STATUS CancelStatus = EFI_SUCCESS;

private:
  // The protocol with a way back to its owner.
  struct Record {
    EFI_USB2_HC_PROTOCOL Protocol;
    FakeRepeatTimerHc *Owner;
  };

  static EFI_STATUS EFIAPI AsyncInterruptTransfer(EFI_USB2_HC_PROTOCOL *This, UINT8, UINT8, UINT8, UINTN,
                                                  BOOLEAN IsNewTransfer, UINT8 *, UINTN PollingInterval, UINTN,
                                                  EFI_USB2_HC_TRANSACTION_TRANSLATOR *,
                                                  EFI_ASYNC_USB_TRANSFER_CALLBACK, VOID *)
  {
    FakeRepeatTimerHc &Hc = *reinterpret_cast<Record *>(This)->Owner;
    const bool Short = PollingInterval < 14;
    if (!IsNewTransfer) {
      ++Hc.CancelCount;
    } else if (Short) {
      ++Hc.ShortStartCount;
    } else if (!Hc.LastCancelShort) {
      ++Hc.StartCount;
    }
    Hc.LastCancelShort = !IsNewTransfer && Short;
    return IsNewTransfer ? Hc.StartStatus : Hc.CancelStatus;
  }

  Record Door = {{}, this};
  unsigned StartCount = 0;
  unsigned ShortStartCount = 0;
  bool LastCancelShort = false;
  unsigned CancelCount = 0;
};
