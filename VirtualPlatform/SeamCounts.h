// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the module asks of the platform, counted by kind where its calls
// cross the seam (Platform/Hosted) and the save-state protocol. On a board
// each of these costs about a microsecond, far more than the code around it,
// so the benchmark and its tests count them exactly.
#pragma once

#include <cstdint>

namespace vp {

struct SeamCounts {
  uint64_t PortReads = 0;
  uint64_t PortWrites = 0;
  uint64_t PciReads = 0; // PCI configuration through the PCI Express window
  uint64_t PciWrites = 0;
  uint64_t MmioReads = 0; // other physical memory: controller registers, RCBA, BIOS data area
  uint64_t MmioWrites = 0;
  uint64_t SaveStateReads = 0;
  uint64_t SaveStateWrites = 0;

  friend SeamCounts operator-(const SeamCounts &After, const SeamCounts &Before)
  {
    return {After.PortReads - Before.PortReads, After.PortWrites - Before.PortWrites,
            After.PciReads - Before.PciReads, After.PciWrites - Before.PciWrites,
            After.MmioReads - Before.MmioReads, After.MmioWrites - Before.MmioWrites,
            After.SaveStateReads - Before.SaveStateReads, After.SaveStateWrites - Before.SaveStateWrites};
  }
  friend bool operator==(const SeamCounts &, const SeamCounts &) = default;
};

} // namespace vp
