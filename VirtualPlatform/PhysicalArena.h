// SPDX-License-Identifier: BSD-2-Clause-Patent
// A stretch of the platform's physical memory (normal RAM, SMRAM), lying in
// the process at its physical address: private anonymous pages that
// image::PhysicalAddressSpace mapped there. The arena does not own them; it
// zeroes them, gives them back, and can make them read-only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vp {

class PhysicalArena {
public:
  // Zeroes the Size bytes at Fixed.
  PhysicalArena(uint8_t *Fixed, size_t Size);
  PhysicalArena(const PhysicalArena &) = delete;
  PhysicalArena &operator=(const PhysicalArena &) = delete;

  uint8_t *data() const { return Bytes; }
  // Every byte back to zero. The pages go back to the system and come back
  // zero when next touched, so the cost follows what was used.
  void Clear();
  // From now on nothing may write it: a write faults at once.
  void Protect();
  size_t size() const { return Size; }

private:
  uint8_t *Bytes = nullptr;
  size_t Size = 0;
};

} // namespace vp
