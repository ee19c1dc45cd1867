// SPDX-License-Identifier: BSD-2-Clause-Patent
// The physical address space of image mode, laid out in the process at the
// same numeric addresses the module sees: normal RAM and SMRAM are process
// memory there, so pointers, the SMRAM check and message buffers mean what
// they mean on a board. The first MiB (the BIOS data area) and everything
// from the PCI Express window to 4 GiB (configuration window, chipset and
// controller registers) are reserved without access, so the image's loads
// and stores there fault and the fault emulation serves them.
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
};

class PhysicalAddressSpace {
public:
  static constexpr AddressRange LowMemory = {0, 0x100000};
  static constexpr AddressRange DeviceWindows = {0x80000000ULL, 0x80000000ULL};
  static constexpr AddressRange NormalRam = {0x20000000ULL, 0x100000};
  static constexpr AddressRange Smram = {0x7E000000ULL, 0x2000000};

  // Throws when another mapping holds one of the ranges, or under a
  // sanitizer, whose shadow memory covers the device windows.
  PhysicalAddressSpace();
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

} // namespace vp::image
