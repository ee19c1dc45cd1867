// SPDX-License-Identifier: BSD-2-Clause-Patent
// The places a hostile SMI caller points the module at: every 4 KiB page of
// SMRAM, one byte below and one byte inside each SMRAM edge and each edge
// of normal RAM, address 0 and the top of the address space; and the sizes
// that go with them, wrapping ones among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "VirtualPlatform.h"

namespace fuzz {

struct HostileAddress {
  std::string Name; // e.g. "smram+0x3000", "ram-1", "top"
  uint64_t Address;
};

// Every place of the list above, for a platform's SMRAM and normal RAM.
std::vector<HostileAddress> SweepAddresses(const vp::VirtualPlatform &Vp);

// The sizes swept at each place: 0, 1, 7, 8, 9, 0xFFFFFFFF, UINT64_MAX and
// the one that wraps exactly to 0 past Address.
std::vector<uint64_t> SweepSizes(uint64_t Address);

// One place chosen by the input: mostly normal RAM (at an offset of at
// least RamFloor), else one of the sweep's kinds. InRam tells whether the
// whole Length lies in normal RAM, and where.
struct Placed {
  uint64_t Address;
  bool InRam;
  uint64_t RamOffset;
};
Placed PlaceBuffer(FuzzInput &In, const vp::VirtualPlatform &Vp, uint64_t RamFloor, uint64_t RamCeiling, uint64_t Length);

// A size chosen by the input, from the sweep's kinds or any 64-bit value.
uint64_t PickSize(FuzzInput &In, uint64_t Address, uint64_t Natural);

} // namespace fuzz
