// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every fuzz target's seed corpus replayed in the normal suite (no libFuzzer
// needed): each input, the regression inputs of fixed findings among them,
// leaves every invariant holding, begun from a whole set-up and from the
// snapshot. A failing input is named, so "fuzz-TARGET FILE" (or
// USBSMM_FUZZ_TRACE=1 for the steps) reproduces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzTargets.h"

namespace fuzz {

void PrintTo(const Target &Each, std::ostream *Out) { *Out << Each.Name; }

} // namespace fuzz

namespace {

std::vector<std::filesystem::path> CorpusOf(const char *Target)
{
  std::vector<std::filesystem::path> Files;
  for (const auto &Entry : std::filesystem::directory_iterator(std::filesystem::path(USBSMM_FUZZ_CORPUS) / Target)) {
    if (Entry.is_regular_file()) {
      Files.push_back(Entry.path());
    }
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

class FuzzTargetsTest : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzTargetsTest, EverySeedKeepsTheInvariants)
{
  const std::vector<std::filesystem::path> Files = CorpusOf(GetParam().Name);
  ASSERT_FALSE(Files.empty()) << "no seed corpus for " << GetParam().Name;
  // Once with every input's whole set-up and its stop at the end, once
  // from the snapshot, as a fuzz run plays them.
  for (const bool Snapshots : {false, true}) {
    fuzz::FuzzPlatform Platform;
    Platform.UseSnapshots = Snapshots;
    for (const std::filesystem::path &File : Files) {
      std::ifstream Stream(File, std::ios::binary);
      const std::vector<uint8_t> Input((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
      fuzz::Findings Found;
      GetParam().Play(Platform, Input.data(), Input.size(), Found);
      EXPECT_TRUE(Found.empty()) << "fuzz-" << GetParam().Name << " " << File.string() << (Snapshots ? " (from the snapshot)" : "")
                                 << ": " << Found.front();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, FuzzTargetsTest, ::testing::ValuesIn(fuzz::Targets),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
