// SPDX-License-Identifier: BSD-2-Clause-Patent
// Names with numbers sort as people list them (Tab completion's order).
#include <gtest/gtest.h>

#include "Scenario/NaturalOrder.h"

namespace {

using namespace vp::scenario;

TEST(NaturalOrderTest, NumbersCompareByValue)
{
  const struct {
    std::vector<std::string> Given;
    std::vector<std::string> Sorted;
  } Cases[] = {
    {{"f10", "f2", "f1", "f12", "f11", "f"}, {"f", "f1", "f2", "f10", "f11", "f12"}},
    {{"kp-10", "kp-9", "kp-enter"}, {"kp-9", "kp-10", "kp-enter"}},
    {{"mem16", "mem8", "MEM1"}, {"MEM1", "mem8", "mem16"}},
    {{"hc01", "hc1", "hc2"}, {"hc01", "hc1", "hc2"}}, // equal values: still a strict order
    {{"b", "A", "a2a", "a10"}, {"A", "a2a", "a10", "b"}},
  };
  for (const auto &Case : Cases) {
    std::vector<std::string> Names = Case.Given;
    SortNaturally(Names);
    EXPECT_EQ(Names, Case.Sorted);
  }
}

} // namespace
