// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 8259 pair as a processor that takes interrupts itself sees it: which
// IRQ comes next in fully nested mode, across the cascade, and the vector
// its acknowledge gives from the ICW2 the program wrote.
#include <gtest/gtest.h>

#include <vector>

#include "Pic8259.h"

namespace {

// A BIOS's or a guest's initialisation: master base MasterBase, slave base
// SlaveBase, slave on line 2, 8086 mode, masks open.
void Initialise(vp::PicPair &Pics, uint8_t MasterBase, uint8_t SlaveBase)
{
  // clang-format off
  const std::pair<uint16_t, uint8_t> Writes[] = {
    {0x20, 0x11}, {0xA0, 0x11},             // ICW1: edge, cascade, ICW4 follows
    {0x21, MasterBase}, {0xA1, SlaveBase},  // ICW2
    {0x21, 0x04}, {0xA1, 0x02},             // ICW3
    {0x21, 0x01}, {0xA1, 0x01},             // ICW4: 8086
    {0x21, 0x00}, {0xA1, 0x00},             // masks
  };
  // clang-format on
  for (const auto &[Port, Value] : Writes) {
    Pics.Write(Port, Value);
  }
}

struct NextCase {
  const char *Name;
  std::vector<unsigned> InService; // acknowledged first, in this order
  std::vector<unsigned> Raised;
  uint8_t SlaveMask;
  int Expected; // -1: none
};

class PicNextTest : public ::testing::TestWithParam<NextCase> {};

// clang-format off
const NextCase NextCases[] = {
  {"LowestLineFirst", {}, {3, 1}, 0x00, 1},
  {"HigherPriorityPreempts", {1}, {0}, 0x00, 0},
  {"LowerPriorityWaits", {1}, {3}, 0x00, -1},
  {"EqualPriorityWaits", {1}, {1}, 0x00, -1},
  {"SlaveThroughCascade", {}, {12, 3}, 0x00, 12},
  {"SlaveInServiceHoldsLowerMasterLines", {12}, {3}, 0x00, -1},
  {"SlaveInServiceLetsHigherMasterLinesIn", {12}, {1}, 0x00, 1},
  {"SlaveLinesWaitForTheCascadesEoi", {12}, {9}, 0x00, -1}, // the master's line 2 is in service
  {"MaskedSlaveRequestHoldsNothingBack", {}, {12, 3}, 0x10, 3},
};
// clang-format on

TEST_P(PicNextTest, TakesTheRightIrq)
{
  const NextCase &Case = GetParam();
  vp::PicPair Pics;
  Initialise(Pics, 0x08, 0x70);
  Pics.Write(0xA1, Case.SlaveMask);
  for (unsigned Irq : Case.InService) {
    Pics.SetIrq(Irq, true);
    unsigned Next = 99;
    ASSERT_TRUE(Pics.Next(Next));
    ASSERT_EQ(Next, Irq);
    Pics.Acknowledge(Irq);
    Pics.SetIrq(Irq, false);
  }
  for (unsigned Irq : Case.Raised) {
    Pics.SetIrq(Irq, true);
  }
  unsigned Next = 99;
  const bool Any = Pics.Next(Next);
  EXPECT_EQ(Any ? static_cast<int>(Next) : -1, Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Nested, PicNextTest, ::testing::ValuesIn(NextCases),
                         [](const ::testing::TestParamInfo<NextCase> &Info) { return std::string(Info.param.Name); });

// The vector comes from ICW2 (its low three bits are the line's); before
// any initialisation the pair answers as a BIOS left it, 0x08 and 0x70.
TEST(PicAcknowledgeTest, VectorFromIcw2)
{
  vp::PicPair Pics;
  EXPECT_EQ(Pics.Acknowledge(1), 0x09);
  EXPECT_EQ(Pics.Acknowledge(12), 0x74);
  Initialise(Pics, 0x57, 0x28); // low bits ignored: 0x50
  EXPECT_EQ(Pics.Acknowledge(0), 0x50);
  EXPECT_EQ(Pics.Acknowledge(15), 0x2F);
  EXPECT_TRUE(Pics.Master.InService(2));
  EXPECT_TRUE(Pics.Slave.InService(7));
}

} // namespace
