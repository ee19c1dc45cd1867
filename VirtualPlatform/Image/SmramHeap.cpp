// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Image/SmramHeap.h"

namespace vp::image {

namespace {

// Must stay a power of two: the rounding masks below depend on it.
constexpr uint64_t Granule = 16;

} // namespace

SmramHeap::SmramHeap(uint64_t Base, uint64_t Size)
{
  // Rounds up, and the size pays for it: Base 0x1008 with Size 0x100 gives a start of 0x1010 and
  // 0xF0 usable bytes.
  const uint64_t Start = (Base + Granule - 1) & ~(Granule - 1);
  if (Size > Start - Base) {
    Free[Start] = (Size - (Start - Base)) & ~(Granule - 1);
  }
}

void *SmramHeap::Allocate(size_t Size)
{
  // A request for zero bytes still takes one granule, so it gets an address of its own.
  const uint64_t Need = Size == 0 ? Granule : (static_cast<uint64_t>(Size) + Granule - 1) & ~(Granule - 1);
  for (auto It = Free.begin(); It != Free.end(); ++It) {
    if (It->second >= Need) {
      // Address and remainder are read before the erase, which invalidates It.
      const uint64_t Block = It->first;
      const uint64_t Left = It->second - Need;
      Free.erase(It);
      if (Left != 0) {
        Free[Block + Need] = Left;
      }
      Used[Block] = Need;
      return reinterpret_cast<void *>(Block);
    }
  }
  return nullptr;
}

bool SmramHeap::Release(void *Block)
{
  const auto It = Used.find(reinterpret_cast<uint64_t>(Block));
  if (It == Used.end()) {
    return false;
  }
  uint64_t Start = It->first;
  uint64_t Size = It->second;
  Used.erase(It);
  auto Next = Free.find(Start + Size);
  if (Next != Free.end()) {
    Size += Next->second;
    Free.erase(Next);
  }
  // Finds the first free block above Start; the one before it is the lower neighbour. Free blocks
  // never touch, so one merge per side suffices.
  auto Previous = Free.lower_bound(Start);
  if (Previous != Free.begin()) {
    --Previous;
    if (Previous->first + Previous->second == Start) {
      Start = Previous->first;
      Size += Previous->second;
      Free.erase(Previous);
    }
  }
  Free[Start] = Size;
  return true;
}

uint64_t SmramHeap::FreeBytes() const
{
  uint64_t Total = 0;
  for (const auto &[Block, Size] : Free) {
    Total += Size;
  }
  return Total;
}

} // namespace vp::image
