// SPDX-License-Identifier: BSD-2-Clause-Patent
// The whole platform for runs of many hostile inputs: one virtual platform,
// built once and put back to its built state before every input
// (VirtualPlatform::ResetPlatform), with a fresh USB side and legacy host on
// it, the module loaded through its entry point and the siblings attached.
// Fuzz targets keep one for the life of the process; tests make one each.
//
// The first BeginRunning of a platform also takes a snapshot of the whole
// platform once that set-up is done (VirtualPlatform::Snapshot,
// UsbWorld::Snapshot, a copy of the legacy host, and one of normal RAM
// where SnapshotsRam says); every later one restores it in place instead of
// replaying the set-up. Where the snapshot cannot be restored (a pool block, protocol, handler, device or bus record came
// or went since) or taken (image mode), the set-up is replayed as without
// one. Begin always replays: what it sets up depends on the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LegacyHost/LegacyHost.h"
#include "UsbSmmUefi/Uefi.h"
#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace fuzz {

class FuzzPlatform {
public:
  static constexpr uint64_t MessageOffset = 0x1000; // in normal RAM: the harness's own messages
  static constexpr unsigned DevicePathLength = 22;

  FuzzPlatform();
  ~FuzzPlatform();
  FuzzPlatform(const FuzzPlatform &) = delete;
  FuzzPlatform &operator=(const FuzzPlatform &) = delete;

  // Starts an input: platform reset, BeforeLoad (setup options, policy),
  // the module's entry point, the siblings. Returns the entry point's status.
  EFI_STATUS Begin(const std::function<void(vp::VirtualPlatform &)> &BeforeLoad = {}, unsigned Controllers = 2);
  // Begin, then command 1 with the devices PlugDevices plugs in: unless
  // set, a keyboard "k" on hc0 and a mouse "m" on hc1.
  void BeginRunning();
  std::function<void(vp::UsbWorld &)> PlugDevices;

  vp::VirtualPlatform &Vp() { return Platform; }
  vp::UsbWorld &Usb() { return *World; }
  vp::LegacyHost &Host() { return *Legacy; }

  // The legacy-control GUIDed SMI with a well-formed message in normal RAM.
  EFI_STATUS Control(uint64_t Command);
  // A line of the harness's own beside the platform's trace (what the
  // input does besides port accesses and SMIs), to standard error; built
  // only when Verbose.
  bool Verbose = false;
  template <typename Text> void Note(const Text &MakeText)
  {
    if (Verbose) {
      std::fprintf(stderr, "  input: %s\n", MakeText().c_str());
    }
  }
  // Port traps on: legacy emulation runs.
  bool Running() const;
  // SMRAM pool bytes the module held right after its entry point.
  uint64_t LoadedPoolBytes() const { return Loaded; }

  // Off: every Begin and BeginRunning replays the whole set-up.
  bool UseSnapshots = true;
  // The snapshot keeps normal RAM too (1 MiB copied back at each restore):
  // for inputs whose writes may reach it through a register block the OS
  // put there, so that each begins from the same bytes whatever ran before
  // it. Set before the first BeginRunning.
  bool SnapshotsRam = false;
  // This input began from a snapshot, and since then no pool block,
  // protocol or handler came or went: the pool holds exactly the
  // snapshot's blocks, so a leak needs no stop to show.
  bool UnchangedSinceSnapshot() const;
  uint64_t SnapshotPoolBytes() const;
  // Back to the snapshot at once, if there is one and it can be restored:
  // at the end of an input, so that what the input allocated in the
  // platform's containers is given back within the input (libFuzzer's leak
  // check runs only after an input that allocated more than it freed).
  void Rewind();
  // Inputs begun by restoring a snapshot, and by replaying the set-up.
  unsigned Restored = 0;
  unsigned Replayed = 0;

private:
  struct Saved;
  bool RestoreSnapshot();
  void TakeSnapshot();
  void DropSnapshot();
  EFI_STATUS Rebuild(const std::function<void(vp::VirtualPlatform &)> &BeforeLoad, unsigned Controllers);

  vp::VirtualPlatform Platform;
  std::unique_ptr<vp::UsbWorld> World;
  std::unique_ptr<vp::LegacyHost> Legacy;
  uint64_t Loaded = 0;
  std::unique_ptr<Saved> Snapshot;
  bool FromSnapshot = false;
};

} // namespace fuzz
