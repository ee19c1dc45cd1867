// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMRAM pool's memory in image mode: blocks carved from the SMRAM range
// behind the loaded image, so the module's allocations lie in SMRAM as on a
// board. First fit, 16-byte blocks, neighbours merged on free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace vp::image {

class SmramHeap {
public:
  SmramHeap(uint64_t Base, uint64_t Size);
  // nullptr when no free block is large enough.
  void *Allocate(size_t Size);
  // False for an address that Allocate did not return.
  bool Release(void *Block);
  uint64_t FreeBytes() const;

private:
  std::map<uint64_t, uint64_t> Free; // address -> size
  std::map<uint64_t, uint64_t> Used;
};

} // namespace vp::image
