// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hostile USB devices: interfaces of any class, subclass and protocol with
// any endpoint descriptors (address, attributes, wMaxPacketSize, bInterval,
// a bNumEndpoints that lies), failing control requests, reports of 0 to 64
// bytes of any content, stalls and errors at any transfer, and plug and
// unplug at any moment, also while the device's own completion runs.
#include <memory>

#include "FuzzInput.h"
#include "FuzzTargets.h"

namespace fuzz {

namespace {

constexpr unsigned MaxDevices = 6;
constexpr unsigned MaxEndpoints = 4;
constexpr unsigned MaxReport = 64;
constexpr uint8_t HidClass = 3;
constexpr uint8_t BootSubClass = 1;

std::string NameOf(unsigned Slot) { return "d" + std::to_string(Slot); }

vp::UsbDeviceConfig Shape(FuzzInput &In)
{
  vp::UsbDeviceConfig Config;
  // Mostly the boot keyboard's and mouse's classes, where the module looks closest.
  switch (In.Below(4)) {
    case 0:
      Config.Class = In.Byte();
      Config.SubClass = In.Byte();
      Config.Protocol = In.Byte();
      break;
    default:
      Config.Class = HidClass;
      Config.SubClass = BootSubClass;
      Config.Protocol = 1 + In.Below(2);
      break;
  }
  Config.InterfaceNumber = In.Byte();
  Config.Endpoints.clear();
  const unsigned Count = In.Below(MaxEndpoints + 1);
  for (unsigned Index = 0; Index < Count; ++Index) {
    vp::UsbEndpoint Endpoint;
    if (In.Below(2) == 0) {
      Endpoint.Address = In.Byte();
      Endpoint.Attributes = In.Byte();
      Endpoint.MaxPacketSize = In.Word();
      Endpoint.Interval = In.Byte();
    }
    Config.Endpoints.push_back(Endpoint);
  }
  if (In.Below(4) == 0) {
    Config.DeclaredEndpoints = In.Byte();
  }
  Config.DeviceId = In.Below(2) == 0 ? 0 : In.Dword();
  Config.Configurations = In.Below(3);
  Config.DefaultIdleRate = In.Byte();
  return Config;
}

class UsbPlay {
public:
  UsbPlay(FuzzPlatform &Platform, FuzzInput &In) : Platform(Platform), World(Platform.Usb()), In(In) {}

  void Step()
  {
    const unsigned Slot = In.Below(MaxDevices);
    const std::string Name = NameOf(Slot);
    const bool Here = World.Attached(Name);
    switch (In.Below(10)) {
      case 0:
      case 1: Plug(Name, Here); break;
      case 2:
        if (Here) World.Detach(Name);
        break;
      case 3:
      case 4:
        if (Here) World.Report(Name, In.Bytes(In.Below(MaxReport + 1)));
        break;
      case 5:
        if (Here) World.Fail(Name, In.Below(2) == 0 ? vp::UsbWorld::FailKind::Stall : vp::UsbWorld::FailKind::Error);
        break;
      case 6:
        if (Here) World.DetachDuringCompletion(Name);
        break;
      case 7: Platform.Host().Wait(1 + In.Byte() * 1000u); break;
      case 8: Platform.Host().Drain(); break;
      default: Platform.Control(In.Below(2) == 0 ? 1 : 2); break;
    }
  }

private:
  void Plug(const std::string &Name, bool Here)
  {
    if (Here) {
      return;
    }
    vp::UsbDeviceConfig Config = Shape(In);
    const unsigned Hc = In.Below(World.ControllerCount());
    std::unique_ptr<vp::UsbDevice> Device = std::make_unique<vp::UsbDevice>(Name, Config);
    if (In.Below(4) == 0) {
      // A control request the module sends at connect fails, any number of times.
      Device->FailRequest(In.Byte(), In.Byte(), EFI_DEVICE_ERROR, In.Below(2) == 0 ? EFI_USB_ERR_STALL : EFI_USB_ERR_TIMEOUT,
                          In.Below(3));
    }
    if (In.Below(8) == 0) {
      Device->FailEndpointDescriptor(In.Below(MaxEndpoints));
    }
    if (World.Controller(Hc).FreePort()) {
      World.Attach(std::move(Device), Hc);
    }
  }

  FuzzPlatform &Platform;
  vp::UsbWorld &World;
  FuzzInput &In;
};

} // namespace

void PlayUsb(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found)
{
  FuzzInput In(Data, Size);
  Platform.Begin();
  Platform.Control(1);
  UsbPlay Play(Platform, In);
  PlaySteps(Platform, In, Found, [&] { Play.Step(); });
}

} // namespace fuzz
