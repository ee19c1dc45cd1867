// SPDX-License-Identifier: BSD-2-Clause-Patent
// HID boot devices: a keyboard whose key state becomes 8-byte boot reports,
// produced only when the state changes, and which remembers the LED output
// report; and a mouse whose movements become 3-byte boot reports.
#pragma once

#include <array>

#include "Usb/UsbDevice.h"

namespace vp {

class HidKeyboard : public UsbDevice {
public:
  static constexpr uint8_t ErrorRollOver = 0x01;
  static constexpr unsigned KeySlots = 6;

  explicit HidKeyboard(std::string Name, UsbDeviceConfig Config = BootConfig());
  // Interface 3/1/1 with one interrupt IN endpoint 0x81, 8 bytes, 10 ms;
  // idle rate 500 ms after a reset, as the HID class recommends.
  static UsbDeviceConfig BootConfig();

  // The modifier bits and keys held from now on. More keys than slots fill
  // every slot with ErrorRollOver. Returns whether a report was queued: an
  // unchanged state queues none.
  bool SetKeys(uint8_t Modifiers, const std::vector<uint8_t> &Usages);
  std::optional<uint8_t> Leds() const { return LastOutputReport(); }
  std::unique_ptr<UsbDevice> Clone() const override { return std::unique_ptr<UsbDevice>(new HidKeyboard(*this)); }
  void CopyStateFrom(const UsbDevice &Other) override { *this = static_cast<const HidKeyboard &>(Other); }

protected:
  std::vector<uint8_t> StateReport() const override { return {State.begin(), State.end()}; }

private:
  std::array<uint8_t, 8> State = {};
};

class HidMouse : public UsbDevice {
public:
  enum : uint8_t {
    Left = 0x01,
    Right = 0x02,
    Middle = 0x04
  };

  explicit HidMouse(std::string Name, UsbDeviceConfig Config = BootConfig());
  // Interface 3/1/2 with one interrupt IN endpoint 0x81, 4 bytes, 10 ms.
  static UsbDeviceConfig BootConfig();

  // One report: buttons, then the movement since the last report (Y
  // positive downwards).
  void Move(int8_t Dx, int8_t Dy, uint8_t Buttons);
  std::unique_ptr<UsbDevice> Clone() const override { return std::unique_ptr<UsbDevice>(new HidMouse(*this)); }
  void CopyStateFrom(const UsbDevice &Other) override { *this = static_cast<const HidMouse &>(Other); }

protected:
  std::vector<uint8_t> StateReport() const override { return {ButtonState, 0, 0}; }

private:
  uint8_t ButtonState = 0;
};

} // namespace vp
