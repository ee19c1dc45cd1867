// SPDX-License-Identifier: BSD-2-Clause-Patent
// Normal RAM that SMI callers hand buffers in. It lies below 4 GiB, as the
// platform's does: the software-SMI interface passes buffer addresses in
// 32-bit registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vp {

class PhysicalArena {
public:
  explicit PhysicalArena(size_t Size);
  // Memory laid out by someone else at its physical address (image mode);
  // the arena only zeroes it and does not own it.
  PhysicalArena(uint8_t *Fixed, size_t Size);
  ~PhysicalArena();
  PhysicalArena(const PhysicalArena &) = delete;
  PhysicalArena &operator=(const PhysicalArena &) = delete;

  uint8_t *data() const { return Bytes; }
  // Every byte back to zero. Pages of its own go back to the system and
  // come back zero when next touched, so the cost follows what was used.
  void Clear();
  // From now on nothing may write it: a write faults at once.
  void Protect();
  size_t size() const { return Size; }

private:
  uint8_t *Bytes = nullptr;
  size_t Size = 0;
  bool Owned = true;
};

} // namespace vp
