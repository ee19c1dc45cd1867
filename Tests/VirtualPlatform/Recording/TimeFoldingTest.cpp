// SPDX-License-Identifier: BSD-2-Clause-Patent
// The timeline's scale: idle gaps folded, bursts spread over the width.
#include <gtest/gtest.h>

#include "Recording/TimeFolding.h"

namespace vp::recording {
namespace {

TEST(TimeFoldingTest, LongGapsFoldAndBurstsShareTheWidth)
{
  // Two bursts of 100 us, two seconds apart, and an end long after.
  const TimeFolding::Options Given = {.FoldAboveMicroseconds = 500, .FoldPixels = 12, .TargetPixels = 1000};
  const TimeFolding Scale({0, 50, 100, 2000000, 2000060, 2000100, 3000000}, Given);
  ASSERT_EQ(Scale.Folds().size(), 2u);
  EXPECT_EQ(Scale.Folds()[0].From, 100u);
  EXPECT_EQ(Scale.Folds()[0].To, 2000000u);
  EXPECT_DOUBLE_EQ(Scale.PixelsPerMicrosecond(), 4); // 200 us of activity: capped, not stretched
  EXPECT_DOUBLE_EQ(Scale.X(100), 400);
  EXPECT_DOUBLE_EQ(Scale.X(2000000), 412); // the fold is 12 px wide
  EXPECT_DOUBLE_EQ(Scale.X(2000060), 412 + 240);
  EXPECT_DOUBLE_EQ(Scale.Width(), 412 + 400 + 12);
  EXPECT_DOUBLE_EQ(Scale.X(1000050), 406);           // inside a fold: in proportion
  EXPECT_DOUBLE_EQ(Scale.X(5000000), Scale.Width()); // past the end
  // Time is X's inverse, in the bursts and across the folds.
  for (uint64_t At : {0u, 50u, 77u, 100u, 1000050u, 2000000u, 2000090u, 2500000u, 3000000u}) {
    EXPECT_EQ(Scale.Time(Scale.X(At)), At) << At;
  }
  EXPECT_EQ(Scale.Time(-5), 0u);
  EXPECT_EQ(Scale.Time(Scale.Width() + 5), 3000000u);
}

TEST(TimeFoldingTest, ManyFoldsNarrowToHalfTheTarget)
{
  std::vector<uint64_t> Times;
  for (uint64_t At = 0; At <= 200 * 10000; At += 10000) {
    Times.push_back(At);
    Times.push_back(At + 100);
  }
  const TimeFolding Scale(Times, {.FoldPixels = 12, .TargetPixels = 1000});
  ASSERT_EQ(Scale.Folds().size(), 200u);
  EXPECT_DOUBLE_EQ(Scale.FoldWidth(), 2.5); // 200 folds in 500 px
  EXPECT_NEAR(Scale.Width(), 1000, 1e-6);
}

TEST(TimeFoldingTest, DenseActivityIsSpreadToTheTarget)
{
  std::vector<uint64_t> Times;
  for (uint64_t At = 0; At <= 40000; At += 100) {
    Times.push_back(At);
  }
  const TimeFolding Scale(Times, {.TargetPixels = 1000});
  EXPECT_TRUE(Scale.Folds().empty());
  EXPECT_NEAR(Scale.Width(), 1000, 1e-6);
  for (size_t Index = 1; Index < Times.size(); ++Index) {
    ASSERT_LT(Scale.X(Times[Index - 1]), Scale.X(Times[Index]));
  }
}

} // namespace
} // namespace vp::recording
