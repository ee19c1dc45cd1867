// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform accesses of every benchmarked SMI path stay within their
// budgets. The counts are exact (the platform is deterministic), so every
// run of an event must show the same ones.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "SmiPaths.h"

namespace {

// Runs one parameterised test for each benchmarked SMI path: the path's accesses are measured,
// then checked for being repeatable, non-zero, evenly divisible among its units and within budget.
// AllPaths supplies the parameters, CaseName turns each path's name into a test name, and Describe
// prints measured counts and budget in the same layout when the budget check fails.
std::string Describe(const vp::SeamCounts &C)
{
  return "port " + std::to_string(C.PortReads) + "/" + std::to_string(C.PortWrites) + ", PCI " +
         std::to_string(C.PciReads) + "/" + std::to_string(C.PciWrites) + ", MMIO " + std::to_string(C.MmioReads) +
         "/" + std::to_string(C.MmioWrites) + ", save state " + std::to_string(C.SaveStateReads) + "/" +
         std::to_string(C.SaveStateWrites);
}

std::string CaseName(const ::testing::TestParamInfo<const bench::SmiPath *> &Info)
{
  std::string Name;
  // GoogleTest accepts only letters, digits and underscores here, so "a-b" becomes "a_b"; two
  // paths must not end up with the same name.
  for (char Letter : Info.param->Name) {
    Name += std::isalnum(static_cast<unsigned char>(Letter)) ? Letter : '_';
  }
  return Name;
}

class SmiPathsTest : public ::testing::TestWithParam<const bench::SmiPath *> {};

TEST_P(SmiPathsTest, AccessesWithinBudget)
{
  const bench::SmiPath &Path = *GetParam();
  const bench::AccessMeasurement Measured = bench::MeasureAccesses(Path, 3);
  EXPECT_TRUE(Measured.Same) << "the event's accesses vary from run to run";
  // A count of 0 would fit within a budget unnoticed.
  EXPECT_GT(bench::Total(Measured.PerUnit), 0u) << "every path asks something of the platform: the seam counts nothing";
  EXPECT_TRUE(Measured.Divisible) << "the accesses are not the same for every unit";
  EXPECT_TRUE(bench::WithinBudget(Measured.PerUnit, Path.AccessBudget))
    << Path.Name << ": " << Describe(Measured.PerUnit) << " (reads/writes), budget "
    << Describe(Path.AccessBudget);
}

std::vector<const bench::SmiPath *> AllPaths()
{
  std::vector<const bench::SmiPath *> Paths;
  for (const bench::SmiPath &Path : bench::SmiPaths()) {
    // The tests keep these pointers, so the paths must stay in place until the last test has run.
    Paths.push_back(&Path);
  }
  return Paths;
}

INSTANTIATE_TEST_SUITE_P(Paths, SmiPathsTest, ::testing::ValuesIn(AllPaths()), CaseName);

} // namespace
