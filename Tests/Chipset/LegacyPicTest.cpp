// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset layer's 8259 accesses: in-service bits read through OCW3, the
// IRQ12 mask bit cleared alone.
#include <gtest/gtest.h>

#include "Chipset/LegacyPic.h"
#include "VirtualPlatform.h"

namespace {

class LegacyPicTest : public ::testing::Test {
protected:
  vp::VirtualPlatform Vp;
};

TEST_F(LegacyPicTest, InServiceFollowsTheHandlersOfIrq1AndIrq12)
{
  EXPECT_FALSE(LegacyPicIrq1InService());
  EXPECT_FALSE(LegacyPicIrq12InService());
  Vp.Pics.Begin(1);
  EXPECT_TRUE(LegacyPicIrq1InService());
  EXPECT_FALSE(LegacyPicIrq12InService());
  Vp.Pics.End(1);
  Vp.Pics.Begin(12);
  EXPECT_FALSE(LegacyPicIrq1InService());
  EXPECT_TRUE(LegacyPicIrq12InService());
}

TEST_F(LegacyPicTest, UnmaskingIrq12LeavesTheOtherMaskBits)
{
  Vp.Pics.Slave.Imr = 0xFF;
  LegacyPicUnmaskIrq12();
  EXPECT_EQ(Vp.Pics.Slave.Imr, 0xEF);
}

} // namespace
