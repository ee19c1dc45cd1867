// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hostile platform set-up: the setup options "BootMode", "UsbPorts" and
// "Usb3Setting" absent, failing, or holding values of any length and
// content (terminated or not), the policy IDs and the allow-list (full,
// unterminated, any IDs); then the module loads, starts, and meets a
// keyboard and devices with the IDs the input names.
#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "PlatformConfig.h"

namespace fuzz {

namespace {

constexpr const char *Options[] = {"BootMode", "UsbPorts", "Usb3Setting"};
constexpr const char *Words[] = {"Bios", "Uefi", "AllOff", "2", "1", "0", "", "Bios "};
constexpr unsigned MaxValueBytes = 80;
constexpr unsigned MaxDevices = 4;

void SetOption(vp::VirtualSetup &Setup, const char *Name, FuzzInput &In)
{
  switch (In.Below(6)) {
    case 0: Setup.Remove(Name); break;
    case 1: Setup.Fail(Name, In.Below(2) == 0 ? EFI_DEVICE_ERROR : EFI_BUFFER_TOO_SMALL); break;
    case 2: Setup.SetRaw(Name, In.Bytes(In.Below(MaxValueBytes + 1))); break;
    default: Setup.Set(Name, Words[In.Below(std::size(Words))]); break;
  }
}

void SetPlatform(vp::VirtualPlatform &Vp, FuzzInput &In, std::vector<uint32_t> &Ids)
{
  Vp.Setup.Present = In.Below(16) != 0;
  for (const char *Name : Options) {
    SetOption(Vp.Setup, Name, In);
  }
  if (In.Below(8) == 0) {
    Vp.Setup.FailAll = EFI_DEVICE_ERROR;
  }
  // Mostly a BIOS boot, or nothing past the gate is reached.
  if (In.Below(4) != 0) {
    Vp.Setup.Set("BootMode", "Bios");
  }
  Vp.Policy.SetPolicyIds(In.Dword(), In.Dword(), In.Dword());
  const unsigned Count = In.Below(AllowedDeviceIdCount + 1);
  for (unsigned Index = 0; Index < Count; ++Index) {
    Ids.push_back(In.Below(4) == 0 ? 0 : In.Dword());
  }
  Vp.Policy.SetAllowedDeviceIds(Ids);
}

} // namespace

void PlaySetup(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found)
{
  FuzzInput In(Data, Size);
  std::vector<uint32_t> Ids;
  Platform.Begin([&](vp::VirtualPlatform &Vp) { SetPlatform(Vp, In, Ids); }, 1 + In.Below(2));
  vp::UsbWorld &World = Platform.Usb();
  World.AttachKeyboard("k", 0);
  for (unsigned Index = 0; Index < MaxDevices && In.More(); ++Index) {
    const uint32_t Id = Ids.empty() || In.Below(2) == 0 ? In.Dword() : Ids[In.Below(static_cast<unsigned>(Ids.size()))];
    World.AttachDevice("d" + std::to_string(Index), In.Byte(), In.Byte(), In.Byte(), Id, In.Below(World.ControllerCount()));
  }
  Platform.Control(1);
  CheckStep(Platform, Found);
  World.Keys("k", In.Byte(), In.Bytes(In.Below(4)));
  Platform.Host().Drain();
  CheckStep(Platform, Found);
  if (Found.empty()) {
    CheckEnd(Platform, Found);
  }
}

} // namespace fuzz
