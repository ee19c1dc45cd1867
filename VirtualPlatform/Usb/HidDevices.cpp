#include "Usb/HidDevices.h"

namespace vp {

HidKeyboard::HidKeyboard(std::string Name, UsbDeviceConfig Config) : UsbDevice(std::move(Name), std::move(Config)) {}

UsbDeviceConfig HidKeyboard::BootConfig()
{
  UsbDeviceConfig Config;
  Config.Class = 3;
  Config.SubClass = 1;
  Config.Protocol = 1;
  Config.Endpoints = {UsbEndpoint{0x81, USB_ENDPOINT_INTERRUPT, 8, 10}};
  Config.DefaultIdleRate = 125;
  return Config;
}

bool HidKeyboard::SetKeys(uint8_t Modifiers, const std::vector<uint8_t> &Usages)
{
  std::array<uint8_t, 8> Next = {};
  Next[0] = Modifiers;
  for (unsigned Slot = 0; Slot < KeySlots; ++Slot) {
    if (Usages.size() > KeySlots) {
      Next[2 + Slot] = ErrorRollOver;
    } else if (Slot < Usages.size()) {
      Next[2 + Slot] = Usages[Slot];
    }
  }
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
  UsbDeviceConfig Config;
  Config.Class = 3;
  Config.SubClass = 1;
  Config.Protocol = 2;
  Config.Endpoints = {UsbEndpoint{0x81, USB_ENDPOINT_INTERRUPT, 4, 10}};
  return Config;
}

void HidMouse::Move(int8_t Dx, int8_t Dy, uint8_t Buttons)
{
  ButtonState = Buttons;
  QueueReport({Buttons, static_cast<uint8_t>(Dx), static_cast<uint8_t>(Dy)});
}

} // namespace vp
