// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PhysicalArena.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

namespace vp {

PhysicalArena::PhysicalArena(size_t Size) : Size(Size)
{
  void *Memory = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (Memory == MAP_FAILED) {
    throw std::runtime_error("no memory below 4 GiB for the platform's normal RAM");
  }
  Bytes = static_cast<uint8_t *>(Memory); // zero, as mmap gives it
}

PhysicalArena::PhysicalArena(uint8_t *Fixed, size_t Size) : Bytes(Fixed), Size(Size), Owned(false)
{
  std::memset(Bytes, 0, Size);
}

void PhysicalArena::Clear()
{
  // Private anonymous pages of its own come back zero; memory laid out by
  // someone else is zeroed in place.
  if (!Owned || madvise(Bytes, Size, MADV_DONTNEED) != 0) {
    std::memset(Bytes, 0, Size);
  }
}

void PhysicalArena::Protect()
{
  if (mprotect(Bytes, Size, PROT_READ) != 0) {
    throw std::runtime_error("the platform's SMRAM cannot be made read-only");
  }
}

PhysicalArena::~PhysicalArena()
{
  if (Owned) {
    munmap(Bytes, Size);
  }
}

} // namespace vp
