// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PlatformSnapshot.h"

#include <cstring>

#include "ModuleImage.h"

namespace vp {

std::unique_ptr<VirtualPlatform::Snapshot> VirtualPlatform::TakeSnapshot() const
{
  std::vector<uint8_t> Records;
  if (Firmware || !SaveModuleRecords(Records)) {
    return nullptr; // an image's records and SMRAM heap are not copied
  }
  // The values are matched to Snapshot by position, so their order must follow its declaration. Of
  // low memory only the dirty range is copied; after a reset the start lies above the end, which
  // gives an empty vector.
  return std::unique_ptr<Snapshot>(new Snapshot{std::move(Records), Smm.Save(), Smst, Time, SwService, Cpus, Pics, Pch,
                                                PortA, Reset, Serial, OtherPorts, Seam, HostCpu, KbcTrapSmi,
                                                HcSmi, DrivenLines, LowDirtyStart, LowDirtyEnd,
                                                LowDirtyStart < LowDirtyEnd
                                                  ? std::vector<uint8_t>(LowMemory.begin() + static_cast<std::ptrdiff_t>(LowDirtyStart),
                                                                         LowMemory.begin() + static_cast<std::ptrdiff_t>(LowDirtyEnd))
                                                  : std::vector<uint8_t>{}});
}

bool VirtualPlatform::Restore(const Snapshot &Saved)
{
  // Goes first because it can refuse: on false, nothing below has been touched yet.
  if (!Smm.Restore(Saved.Smm)) {
    return false;
  }
  RestoreModuleRecords(Saved.ModuleRecords);
  Smst = Saved.Smst;
  Time = Saved.Time;
  SwService = Saved.SwService;
  Cpus = Saved.Cpus;
  Pics = Saved.Pics;
  Pch = Saved.Pch;
  PortA = Saved.PortA;
  Reset = Saved.Reset;
  Serial = Saved.Serial;
  OtherPorts = Saved.OtherPorts;
  Seam = Saved.Seam;
  HostCpu = Saved.HostCpu;
  // As ResetPlatform sets it, this callback captures the platform's own address, so a snapshot
  // belongs to the platform it was taken from.
  KbcTrapSmi = Saved.KbcTrapSmi;
  HcSmi = Saved.HcSmi;
  DrivenLines = Saved.DrivenLines;
  // Low memory: what was written since is zero again, then what was
  // written before the snapshot comes back.
  if (LowDirtyStart < LowDirtyEnd) {
    // Needs the current bounds, so it must run before they are replaced below. With 0x400 to 0x600
    // dirty now and 0x400 to 0x500 saved, 0x200 bytes are zeroed and 0x100 copied back.
    std::memset(LowMemory.data() + LowDirtyStart, 0, LowDirtyEnd - LowDirtyStart);
  }
  if (!Saved.LowMemory.empty()) {
    std::memcpy(LowMemory.data() + Saved.LowDirtyStart, Saved.LowMemory.data(), Saved.LowMemory.size());
  }
  LowDirtyStart = Saved.LowDirtyStart;
  LowDirtyEnd = Saved.LowDirtyEnd;
  Strays.clear();
  return true;
}

} // namespace vp
