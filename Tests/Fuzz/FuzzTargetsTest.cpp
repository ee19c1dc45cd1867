// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every fuzz target's seed corpus replayed in the normal suite (no libFuzzer
// needed): each input, the regression inputs of fixed findings among them,
// leaves every invariant holding, begun from a whole set-up and from the
// snapshot. A failing input is named, so "fuzz-TARGET FILE" (or
// USBSMM_FUZZ_TRACE=1 for the steps) reproduces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzTargets.h"

namespace fuzz {

void PrintTo(const Target &Each, std::ostream *Out) { *Out << Each.Name; }

} // namespace fuzz

namespace {

std::vector<uint8_t> ReadInput(const std::filesystem::path &File)
{
  std::ifstream Stream(File, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
}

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
      const std::vector<uint8_t> Input = ReadInput(File);
      fuzz::Findings Found;
      GetParam().Play(Platform, Input.data(), Input.size(), Found);
      EXPECT_TRUE(Found.empty()) << "fuzz-" << GetParam().Name << " " << File.string() << (Snapshots ? " (from the snapshot)" : "")
                                 << ": " << Found.front();
    }
  }
}

// The guided corpus reaches an accepted controller update from a two-byte
// seed: descriptors 2 and 3 (the ones an update writes) differ from what
// the entry point left, and an update marks them not legacy-managed.
TEST(FuzzTargetsGuidedSeedTest, ASeedOfTwoBytesMakesAnAcceptedControllerUpdate)
{
  const std::vector<uint8_t> Input =
    ReadInput(std::filesystem::path(USBSMM_FUZZ_CORPUS) / "guided" / "seed-controller-update-accepted");
  ASSERT_EQ(Input.size(), 2u);
  fuzz::FuzzPlatform Platform;
  Platform.Begin({}, 1);
  constexpr size_t Updated = 2 * sizeof(USB_SMM_CONTROLLER_DESCRIPTOR);
  std::vector<uint8_t> Loaded(Updated);
  std::memcpy(Loaded.data(), &Platform.Usb().Hc().Core()->ControllerDescriptors[2], Updated);

  fuzz::Findings Found;
  fuzz::PlayGuided(Platform, Input.data(), Input.size(), Found);

  EXPECT_TRUE(Found.empty()) << Found.front();
  const USB_SMM_CONTROLLER_DESCRIPTOR *After = &Platform.Usb().Hc().Core()->ControllerDescriptors[2];
  EXPECT_NE(std::memcmp(Loaded.data(), After, Updated), 0);
  for (unsigned Index = 0; Index < 2; ++Index) {
    EXPECT_NE(After[Index].Data[0] | After[Index].Data[1] | After[Index].Data[2] | After[Index].Data[3], 0u) << Index;
    EXPECT_EQ(After[Index].LegacyManaged, 0) << Index;
  }
}

INSTANTIATE_TEST_SUITE_P(Each, FuzzTargetsTest, ::testing::ValuesIn(fuzz::Targets),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
