// SPDX-License-Identifier: BSD-2-Clause-Patent
// The places a hostile SMI caller points the module at, each one that the
// SMRAM check must refuse for the module's 8-byte message read and its
// 192-byte table read: every 4 KiB page of SMRAM, the byte below SMRAM
// (the read straddles its start) and SMRAM's last byte, the hosted module's
// own records (process memory beyond the processor's address width), the
// address width itself and the 4 bytes below it (the read straddles it), a
// non-canonical address and the top of the address space; and the sizes
// that go with them, wrapping ones among them. Everything else below the
// width is outside SMRAM, the caller's memory, and no place for a hostile
// pointer (the platform backs only normal RAM of it: a read elsewhere
// would fault in the process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Usb/EhciController.h"
#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace fuzz {

struct HostileAddress {
  std::string Name; // e.g. "smram+0x3000", "smram-0x1", "width", "top"
  uint64_t Address;
};

// Every place of the list above, for a platform's SMRAM and normal RAM.
std::vector<HostileAddress> SweepAddresses(const vp::VirtualPlatform &Vp);

// The sizes swept at each place: 0, 1, 7, 8, 9, 0xFFFFFFFF, UINT64_MAX and
// the one that wraps exactly to 0 past Address.
std::vector<uint64_t> SweepSizes(uint64_t Address);

// One place chosen by the input for a buffer of Length bytes (at least 2):
// mostly normal RAM (at an offset of at least RamFloor), else one of the
// sweep's kinds, each failing the SMRAM check for Length bytes. InRam tells
// whether the whole Length lies in normal RAM, and where. Input bytes of 0
// (also past the input's end) choose normal RAM at RamFloor, so that a
// short input reaches what a well-placed buffer reaches.
struct Placed {
  uint64_t Address;
  bool InRam;
  uint64_t RamOffset;
};
Placed PlaceBuffer(FuzzInput &In, const vp::VirtualPlatform &Vp, uint64_t RamFloor, uint64_t RamCeiling, uint64_t Length);

// A size chosen by the input, from the sweep's kinds or any 64-bit value;
// an input byte of 0 chooses Natural.
uint64_t PickSize(FuzzInput &In, uint64_t Address, uint64_t Natural);

// A place where an OS may put a controller's 1 KiB register block (BAR0,
// or the base the host-controller driver recorded from it at a start).
// BAR0 is a 32-bit memory BAR of 1 KiB: its block is aligned to 1 KiB and
// lies wholly below 4 GiB, so it can neither reach above 4 GiB nor
// straddle an edge aligned to 1 KiB (an SMRAM range on a 1 MiB boundary,
// the PCI Express window, RCBA); a place over an edge is listed only
// where the edge is not so aligned.
struct BlockPlace {
  std::string Name;
  uint32_t Base;
};

// The places a hostile OS puts controller Index's BAR0: the start, middle
// and last KiB of each SMRAM range and the blocks beside it, the PCI
// Express window (its start, the LPC bridge's and each controller's
// configuration, its last KiB), the other controllers' blocks, normal RAM,
// 0 and the first MiB, the top of 32-bit space and the chipset registers.
std::vector<BlockPlace> RegisterBlockPlaces(const vp::VirtualPlatform &Vp, const vp::UsbWorld &World, unsigned Index);

// One of those places chosen by the input, or any aligned 32-bit base.
uint32_t PickRegisterBlock(FuzzInput &In, const vp::VirtualPlatform &Vp, const vp::UsbWorld &World, unsigned Index);

} // namespace fuzz
