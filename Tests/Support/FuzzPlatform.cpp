// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FuzzPlatform.h"

#include <cstring>
#include <memory>

#include "PlatformSnapshot.h"

#include "UsbSmmGuids.h"

namespace fuzz {

namespace {

constexpr uint16_t KbcTrapEnables = 0x0F;

} // namespace

struct FuzzPlatform::Saved {
  uint64_t Loaded;
  uint64_t Revision; // the SMM core's, at the snapshot
  uint64_t PoolBytes;
  std::unique_ptr<vp::VirtualPlatform::Snapshot> Platform;
  std::unique_ptr<vp::UsbWorld::Snapshot> Usb;
  std::unique_ptr<vp::LegacyHost> Host;
  // Normal RAM, which the platform's snapshot leaves as it is (empty
  // unless SnapshotsRam).
  std::vector<uint8_t> Ram;
};

FuzzPlatform::FuzzPlatform() = default;

FuzzPlatform::~FuzzPlatform()
{
  DropSnapshot();
  Platform.HcSmi = nullptr;
  Legacy.reset();
  World.reset();
}

EFI_STATUS FuzzPlatform::Begin(const std::function<void(vp::VirtualPlatform &)> &BeforeLoad, unsigned Controllers)
{
  return Rebuild(BeforeLoad, Controllers);
}

void FuzzPlatform::BeginRunning()
{
  if (RestoreSnapshot()) {
    return;
  }
  Rebuild({}, 2);
  if (PlugDevices) {
    PlugDevices(*World);
  } else {
    World->AttachKeyboard("k", 0);
    World->AttachMouse("m", World->ControllerCount() > 1 ? 1 : 0);
  }
  Control(1);
  TakeSnapshot();
}

EFI_STATUS FuzzPlatform::Rebuild(const std::function<void(vp::VirtualPlatform &)> &BeforeLoad, unsigned Controllers)
{
  // The snapshot names this USB side's objects: it goes with them.
  DropSnapshot();
  ++Replayed;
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

void FuzzPlatform::TakeSnapshot()
{
  if (!UseSnapshots) {
    return;
  }
  std::unique_ptr<vp::VirtualPlatform::Snapshot> Whole = Platform.TakeSnapshot();
  if (!Whole) {
    return; // image mode: every input replays the set-up
  }
  Snapshot.reset(new Saved{Loaded, Platform.Smm.Revisions(), Platform.Smm.OutstandingBytes(), std::move(Whole),
                           World->TakeSnapshot(), std::make_unique<vp::LegacyHost>(*Legacy),
                           SnapshotsRam ? std::vector<uint8_t>(Platform.Ram(), Platform.Ram() + vp::VirtualPlatform::NormalRamSize)
                                        : std::vector<uint8_t>()});
  FromSnapshot = true; // the input goes on from the state just saved
}

bool FuzzPlatform::RestoreSnapshot()
{
  FromSnapshot = false;
  if (!UseSnapshots || !Snapshot || !Platform.Restore(*Snapshot->Platform) ||
      !World->Restore(*Snapshot->Usb)) {
    return false;
  }
  // The host is plain values on a reference to the platform: built again
  // in place from its copy, so whoever points at it still does.
  std::destroy_at(Legacy.get());
  std::construct_at(Legacy.get(), *Snapshot->Host);
  if (!Snapshot->Ram.empty()) {
    std::memcpy(Platform.Ram(), Snapshot->Ram.data(), Snapshot->Ram.size());
  }
  Loaded = Snapshot->Loaded;
  FromSnapshot = true;
  ++Restored;
  return true;
}

void FuzzPlatform::Rewind()
{
  if (Snapshot && RestoreSnapshot()) {
    --Restored;
  }
}

void FuzzPlatform::DropSnapshot()
{
  Snapshot.reset();
  FromSnapshot = false;
}

bool FuzzPlatform::UnchangedSinceSnapshot() const
{
  return FromSnapshot && Snapshot && Platform.Smm.Revisions() == Snapshot->Revision;
}

uint64_t FuzzPlatform::SnapshotPoolBytes() const
{
  return Snapshot ? Snapshot->PoolBytes : Loaded;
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
