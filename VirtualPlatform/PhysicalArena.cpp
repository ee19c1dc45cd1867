// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PhysicalArena.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

namespace vp {

PhysicalArena::PhysicalArena(uint8_t *Fixed, size_t Size) : Bytes(Fixed), Size(Size)
{
  Clear();
}

void PhysicalArena::Clear()
{
  // Private anonymous pages come back zero; should the system refuse,
  // they are zeroed in place.
  if (madvise(Bytes, Size, MADV_DONTNEED) != 0) {
    std::memset(Bytes, 0, Size);
  }
}

void PhysicalArena::Protect()
{
  if (mprotect(Bytes, Size, PROT_READ) != 0) {
    throw std::runtime_error("the platform's SMRAM cannot be made read-only");
  }
}

} // namespace vp
