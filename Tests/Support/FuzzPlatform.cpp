// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FuzzPlatform.h"

#include <cstring>

#include "UsbSmmGuids.h"

namespace fuzz {

namespace {

constexpr uint16_t KbcTrapEnables = 0x0F;

} // namespace

FuzzPlatform::FuzzPlatform() = default;

FuzzPlatform::~FuzzPlatform()
{
  Platform.HcSmi = nullptr;
  Legacy.reset();
  World.reset();
}

EFI_STATUS FuzzPlatform::Begin(const std::function<void(vp::VirtualPlatform &)> &BeforeLoad, unsigned Controllers)
{
  // The USB side goes first: its siblings hold protocols in the SMM core.
  Platform.HcSmi = nullptr;
  Legacy.reset();
  World.reset();
  Platform.ResetPlatform();

  World = std::make_unique<vp::UsbWorld>(Platform, vp::UsbWorldOptions{Controllers});
  Legacy = std::make_unique<vp::LegacyHost>(Platform);
  World->Wait = [this](uint64_t Microseconds) { Legacy->Wait(Microseconds); };
  Platform.HcSmi = [this] {
    if (Platform.Policy.HcSmiSource() != nullptr) {
      Platform.Smm.RaiseUsbLegacySmi(Platform.Policy.HcSmiSource(), DevicePathLength);
    }
  };
  if (BeforeLoad) {
    BeforeLoad(Platform);
  }
  const EFI_STATUS Status = Platform.LoadModule();
  Loaded = Platform.Smm.OutstandingBytes();
  Platform.SwService.Attach(Platform.Smm);
  World->LoadSiblings();
  return Status;
}

void FuzzPlatform::BeginRunning()
{
  Begin();
  World->AttachKeyboard("k", 0);
  World->AttachMouse("m", World->ControllerCount() > 1 ? 1 : 0);
  Control(1);
}

EFI_STATUS FuzzPlatform::Control(uint64_t Command)
{
  std::memcpy(Platform.Ram() + MessageOffset, &Command, sizeof Command);
  UINTN Size = sizeof Command;
  return Platform.Smm.Communicate(gLegacyUsbControlGuid, Platform.Ram() + MessageOffset, &Size);
}

bool FuzzPlatform::Running() const
{
  return (Platform.Pch.TrapRegister & KbcTrapEnables) == KbcTrapEnables;
}

} // namespace fuzz
