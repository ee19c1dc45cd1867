// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's physical address space, laid out in the process at the
// same numeric addresses the module sees: normal RAM and SMRAM are process
// memory there, so pointers, the SMRAM check and message buffers mean what
// they mean on a board.
//
// Image mode also reserves the first MiB (the BIOS data area) and
// everything from the PCI Express window to 4 GiB (configuration window,
// chipset and controller registers) without access, so the image's loads
// and stores there fault and the fault emulation serves them. The hosted
// build maps normal RAM and the first MiB of SMRAM only: its module reaches
// low memory and devices through the hosted seam, not through pointers.
#pragma once

#include <cstdint>
#include <vector>

namespace vp::image {

struct AddressRange {
  uint64_t Base;
  uint64_t Size;
  bool Holds(uint64_t Address, uint64_t Length) const
  {
    return Address >= Base && Address - Base <= Size && Length <= Size - (Address - Base);
  }
  // Any byte of [Address, Address + Length) lies in the range.
  bool Touches(uint64_t Address, uint64_t Length) const
  {
    return Length != 0 && (Address >= Base ? Address - Base < Size : Base - Address < Length);
  }
};

class PhysicalAddressSpace {
public:
  static constexpr AddressRange LowMemory = {0, 0x100000};
  static constexpr AddressRange DeviceWindows = {0x80000000ULL, 0x80000000ULL};
  static constexpr AddressRange NormalRam = {0x20000000ULL, 0x100000};
  // The TSEG range: the image, its SMRAM pool and, in its last MiB, SMRAM
  // that nothing allocates from (ReservedSmram).
  static constexpr AddressRange Smram = {0x7E000000ULL, 0x2000000};
  // SMRAM that only holds the stop command, where hostile pointers aim:
  // the whole SMRAM of the hosted build (its SMM pool is process memory),
  // the last MiB of the image's.
  static constexpr AddressRange HostedSmram = {Smram.Base, 0x100000};
  static constexpr AddressRange ReservedSmram = {Smram.Base + Smram.Size - 0x100000, 0x100000};

  enum class Layout {
    Image,
    Hosted
  };

  // Throws when another mapping holds one of the ranges, or, for the
  // image's layout, under a sanitizer, whose shadow memory covers the
  // device windows and the top of SMRAM. The hosted layout fits below
  // AddressSanitizer's shadow (from 0x7fff8000).
  explicit PhysicalAddressSpace(Layout Which = Layout::Image);
  ~PhysicalAddressSpace();
  PhysicalAddressSpace(const PhysicalAddressSpace &) = delete;
  PhysicalAddressSpace &operator=(const PhysicalAddressSpace &) = delete;

  static uint8_t *At(uint64_t Address) { return reinterpret_cast<uint8_t *>(Address); }
  // Where a faulting access is low memory or a device, not a wild pointer.
  static bool Emulated(uint64_t Address, unsigned Width)
  {
    return LowMemory.Holds(Address, Width) || DeviceWindows.Holds(Address, Width);
  }

private:
  std::vector<AddressRange> Mapped;
};

static_assert(PhysicalAddressSpace::HostedSmram.Base + PhysicalAddressSpace::HostedSmram.Size <= 0x7fff8000ULL,
              "the hosted SMRAM lies below AddressSanitizer's shadow memory");

} // namespace vp::image
