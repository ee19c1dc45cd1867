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
    EXPECT_EQ(SmramRangesExcludeBuffer(Map.data(), Map.size(), Case.Buffer, Case.Length, Top) != FALSE, Case.Outside)
      << Case.Name;
  }
}

TEST(SmramRangesTest, WrapRefusedWithNoRanges)
{
  EXPECT_TRUE(SmramRangesExcludeBuffer(nullptr, 0, Top - 0x0F, 0x10, Top)); // last byte is the top byte
  EXPECT_FALSE(SmramRangesExcludeBuffer(nullptr, 0, Top - 0x0F, 0x11, Top));
  EXPECT_TRUE(SmramRangesExcludeBuffer(nullptr, 0, 1, Top, Top));
  EXPECT_FALSE(SmramRangesExcludeBuffer(nullptr, 0, 2, Top, Top));
  EXPECT_FALSE(SmramRangesExcludeBuffer(nullptr, 0, Top, Top, Top));
}

TEST(SmramRangesTest, EmptyRangeHoldsNothing)
{
  const EFI_SMRAM_DESCRIPTOR Empty[] = {{0x1000, 0x1000, 0, 0}};
  EXPECT_TRUE(SmramRangesExcludeBuffer(Empty, 1, 0x1000, 0x10, Top));
  EXPECT_TRUE(SmramRangesExcludeBuffer(Empty, 1, 0xFF0, 0x20, Top));
}

// A processor of 39 address bits (the virtual platform's) forms nothing
// at or above 2^39, and nothing of the upper half (a non-canonical address
// faults with #GP), whatever the SMRAM map leaves out.
TEST(SmramRangesTest, NothingBeyondTheAddressWidth)
{
  const uint64_t Max = SmramMaximumAddress(39);
  ASSERT_EQ(Max, (1ULL << 39) - 1);
  const EFI_SMRAM_DESCRIPTOR Tseg[] = {{0x7E000000, 0x7E000000, 0x2000000, 0}};
  // clang-format off
  const BufferCase WidthCases[] = {
    {"LastByteBelowWidth",      Max,                  1,     true},
    {"EndsAtWidth",             Max - 0xFFF,          0x1000, true},
    {"CrossesWidth",            Max - 0xFFF,          0x1001, false},
    {"FirstByteBeyondWidth",    Max + 1,              1,     false},
    {"ZeroLengthBeyondWidth",   Max + 1,              0,     false},
    {"NonCanonical",            0x8000000000000000ULL, 192,  false},
    {"TopOfAddressSpace",       Top,                  1,     false},
    {"LengthBeyondWidth",       0,                    Max + 2, false},
    {"RamBelowTseg",            0x20000000,           0x1000, true},
  };
  // clang-format on
  for (const BufferCase &Case : WidthCases) {
    EXPECT_EQ(SmramRangesExcludeBuffer(Tseg, 1, Case.Buffer, Case.Length, Max) != FALSE, Case.Outside) << Case.Name;
  }
  EXPECT_EQ(SmramMaximumAddress(36), 0xFFFFFFFFFULL);
  EXPECT_EQ(SmramMaximumAddress(64), Top);
}

} // namespace
