// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Usb/HidDevices.h"

namespace vp {

namespace {

// A HID boot interface with one interrupt IN endpoint 0x81 polled every 10 ms.
UsbDeviceConfig BootInterface(uint8_t Protocol, uint16_t MaxPacketSize)
{
  UsbDeviceConfig Config;
  Config.Class = 3;
  Config.SubClass = 1;
  Config.Protocol = Protocol;
  Config.Endpoints = {UsbEndpoint{0x81, USB_ENDPOINT_INTERRUPT, MaxPacketSize, 10}};
  return Config;
}

} // namespace

HidKeyboard::HidKeyboard(std::string Name, UsbDeviceConfig Config) : UsbDevice(std::move(Name), std::move(Config)) {}

UsbDeviceConfig HidKeyboard::BootConfig()
{
  UsbDeviceConfig Config = BootInterface(1, 8);
  // Idle rates count in 4 ms units: 125 * 4 = 500 ms.
  Config.DefaultIdleRate = 125;
  return Config;
}

bool HidKeyboard::SetKeys(uint8_t Modifiers, const std::vector<uint8_t> &Usages)
{
  // Byte 1 is never written and stays zero, because the key slots start at byte 2.
  std::array<uint8_t, 8> Next = {};
  Next[0] = Modifiers;
  for (unsigned Slot = 0; Slot < KeySlots; ++Slot) {
    // The test is on the whole list, so seven usages put ErrorRollOver in all six slots, while
    // byte 0 still carries the real modifiers.
    if (Usages.size() > KeySlots) {
      Next[2 + Slot] = ErrorRollOver;
    } else if (Slot < Usages.size()) {
      Next[2 + Slot] = Usages[Slot];
    }
  }
  // The comparison is by position, so the same keys in another order count as a change.
  if (Next == State) {
    return false;
  }
  State = Next;
  QueueReport({State.begin(), State.end()});
  return true;
}

HidMouse::HidMouse(std::string Name, UsbDeviceConfig Config) : UsbDevice(std::move(Name), std::move(Config)) {}

UsbDeviceConfig HidMouse::BootConfig()
{
  return BootInterface(2, 4);
}

void HidMouse::Move(int8_t Dx, int8_t Dy, uint8_t Buttons)
{
  // Kept for StateReport, which repeats the buttons with zero movement.
  ButtonState = Buttons;
  // The casts keep the two's complement bits: a Dx of -1 is sent as 0xFF.
  QueueReport({Buttons, static_cast<uint8_t>(Dx), static_cast<uint8_t>(Dy)});
}

} // namespace vp
