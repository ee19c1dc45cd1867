// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMRAM range arithmetic that the hosted and the firmware buffer checks
// share: edges, zero lengths, wrapping buffers and a range reaching the top.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/Common/SmramRanges.h"

namespace {

constexpr uint64_t Top = ~0ULL;

// SMRAM at [0x1000, 0x2000) and the last 64 KiB of the address space.
const std::vector<EFI_SMRAM_DESCRIPTOR> Map = {
  {0x1000, 0x1000, 0x1000, 0},
  {Top - 0xFFFF, Top - 0xFFFF, 0x10000, 0},
};

struct BufferCase {
  const char *Name;
  uint64_t Buffer;
  uint64_t Length;
  bool Outside;
};

const BufferCase Cases[] = {
  {"EndsRightBeforeRange", 0x0, 0x1000, true},
  {"LastByteIsFirstOfRange", 0xF00, 0x101, false},
  {"StartsInside", 0x1800, 1, false},
  {"LastByteOfRange", 0x1FFF, 1, false},
  {"ZeroLengthAtRangeStart", 0x1000, 0, false},
  {"ZeroLengthRightAfterRange", 0x2000, 0, true},
  {"StartsRightAfterRange", 0x2000, 0x100, true},
  {"CoversWholeRange", 0x800, 0x2000, false},
  {"EndsRightBeforeTopRange", Top - 0x1FFFF, 0x10000, true},
  {"ReachesIntoTopRange", Top - 0x1FFFF, 0x10001, false},
  {"LengthOfAllMemory", 0, Top, false},
  {"WrapsPastTop", Top - 0x0F, 0x20, false},
};

TEST(SmramRangesTest, BufferAgainstTwoRanges)
{
  for (const BufferCase &Case : Cases) {
    EXPECT_EQ(SmramRangesExcludeBuffer(Map.data(), Map.size(), Case.Buffer, Case.Length) != FALSE, Case.Outside)
      << Case.Name;
  }
}

TEST(SmramRangesTest, WrapRefusedWithNoRanges)
{
  EXPECT_TRUE(SmramRangesExcludeBuffer(nullptr, 0, Top - 0x0F, 0x10)); // last byte is the top byte
  EXPECT_FALSE(SmramRangesExcludeBuffer(nullptr, 0, Top - 0x0F, 0x11));
  EXPECT_TRUE(SmramRangesExcludeBuffer(nullptr, 0, 1, Top));
  EXPECT_FALSE(SmramRangesExcludeBuffer(nullptr, 0, 2, Top));
  EXPECT_FALSE(SmramRangesExcludeBuffer(nullptr, 0, Top, Top));
}

TEST(SmramRangesTest, EmptyRangeHoldsNothing)
{
  const EFI_SMRAM_DESCRIPTOR Empty[] = {{0x1000, 0x1000, 0, 0}};
  EXPECT_TRUE(SmramRangesExcludeBuffer(Empty, 1, 0x1000, 0x10));
  EXPECT_TRUE(SmramRangesExcludeBuffer(Empty, 1, 0xFF0, 0x20));
}

} // namespace
