// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMRAM pool's blocks in image mode: inside the range, apart from each
// other, reused after a free, and refused once the range is used up.
#include <gtest/gtest.h>

#include "Image/SmramHeap.h"

namespace {

TEST(SmramHeapTest, CarvesAndReusesBlocksInItsRange)
{
  constexpr uint64_t Base = 0x7F000008; // unaligned: blocks start at 0x7F000010
  vp::image::SmramHeap Heap(Base, 0x108);
  const auto A = reinterpret_cast<uint64_t>(Heap.Allocate(0x20));
  const auto B = reinterpret_cast<uint64_t>(Heap.Allocate(1));
  const auto C = reinterpret_cast<uint64_t>(Heap.Allocate(0x30));
  EXPECT_EQ(A, 0x7F000010u);
  EXPECT_EQ(B, A + 0x20);
  EXPECT_EQ(C, B + 0x10);
  EXPECT_EQ(Heap.Allocate(0x100), nullptr); // more than is left
  EXPECT_TRUE(Heap.Release(reinterpret_cast<void *>(B)));
  EXPECT_TRUE(Heap.Release(reinterpret_cast<void *>(A)));
  EXPECT_FALSE(Heap.Release(reinterpret_cast<void *>(A)));
  EXPECT_FALSE(Heap.Release(reinterpret_cast<void *>(C + 4)));
  EXPECT_EQ(reinterpret_cast<uint64_t>(Heap.Allocate(0x30)), A); // the two freed blocks merged
  EXPECT_TRUE(Heap.Release(reinterpret_cast<void *>(C)));
  EXPECT_EQ(Heap.FreeBytes(), 0x100u - 0x30u);
}

} // namespace
