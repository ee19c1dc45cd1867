// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the firmware configuration device holds for SeaBIOS, read as the
// BIOS reads it: by file name from the directory, numbered items by number.
#include "Guest/FwCfg.h"
#include "Guest/SeaBiosConfig.h"
#include "Guest/SeaBiosGuest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

namespace {

using namespace vp::guest;

// The ull suffix makes this a 64-bit value, 0x02000000, which the 8-byte items expect as 00 00 00
// 02 00 00 00 00.
constexpr uint64_t RamBytes = 32ull << 20;

// Adds the first Length bytes in an unsigned int and cuts the total to its low 8 bits, so a
// balanced ROM gives 0. Length must not exceed the vector's size, because nothing checks the end
// iterator.
uint8_t Sum(const std::vector<uint8_t> &Bytes, size_t Length)
{
  return static_cast<uint8_t>(std::accumulate(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Length), 0u));
}

class SeaBiosConfigTest : public ::testing::Test {
protected:
  // googletest builds a new fixture for each test, so every test starts from a freshly configured
  // device. The ROM's 1024 bytes match the 2 blocks of 512 declared in byte 2, and the nonzero
  // fill of both images can be told from zero padding.
  SeaBiosConfigTest()
  {
    Images.DisplayRom.assign(1024, 0x5a);
    Images.DisplayRom[0] = 0x55;
    Images.DisplayRom[1] = 0xaa;
    Images.DisplayRom[2] = 2;
    Images.BootImage.assign(512, 0x90);
    Images.BootImage[510] = 0x55;
    Images.BootImage[511] = 0xaa;
    ConfigureSeaBios(Cfg, Images, RamBytes, 0x1800);
  }
  // Returns a copy of the file. A missing name records a failure and gives an empty vector, so the
  // caller goes on without a null dereference. EXPECT is used because ASSERT cannot return from a
  // function that yields a value.
  std::vector<uint8_t> FileBytes(const std::string &Name)
  {
    const std::vector<uint8_t> *Bytes = Cfg.File(Name);
    EXPECT_NE(Bytes, nullptr) << Name;
    return Bytes != nullptr ? *Bytes : std::vector<uint8_t>{};
  }
  // Lowest byte first: Le(1, 2) gives 01 00. Bytes may be 8 at most, as a shift by 64 would be
  // undefined.
  static std::vector<uint8_t> Le(uint64_t Value, unsigned Bytes)
  {
    std::vector<uint8_t> Out;
    for (unsigned Index = 0; Index < Bytes; ++Index)
      Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
    return Out;
  }

  SeaBiosImages Images;
  FwCfg Cfg;
};

TEST_F(SeaBiosConfigTest, MachineItemsAndSmallFiles)
{
  struct ItemCase {
    uint16_t Key;
    std::vector<uint8_t> Expected;
  };
  // clang-format off
  const ItemCase Items[] = {
    {FwCfg::RamSize, Le(RamBytes, 8)},
    {FwCfg::CpuCount, Le(1, 2)},
    {FwCfg::MaxCpus, Le(1, 2)},
    {FwCfg::BootMenu, Le(0, 2)},
    {FwCfg::NoGraphic, Le(0, 2)},
  };
  // clang-format on
  for (const ItemCase &Case : Items) {
    // Stops the test before the next line dereferences a null item.
    ASSERT_NE(Cfg.Item(Case.Key), nullptr) << Case.Key;
    EXPECT_EQ(*Cfg.Item(Case.Key), Case.Expected) << Case.Key;
  }
  // One memory map entry of 8 + 8 + 4 = 20 bytes: base 0, the RAM length, then type 1, which is
  // usable RAM.
  std::vector<uint8_t> E820 = Le(0, 8);
  for (const auto &Part : {Le(RamBytes, 8), Le(1, 4)})
    E820.insert(E820.end(), Part.begin(), Part.end());
  EXPECT_EQ(FileBytes("etc/e820"), E820);
  EXPECT_EQ(FileBytes("etc/show-boot-menu"), Le(0, 2));
  EXPECT_EQ(FileBytes("etc/screen-and-debug"), Le(0, 8));
  const std::string Order = std::string("/rom@") + SeaBiosFloppyFile;
  std::vector<uint8_t> ExpectedOrder(Order.begin(), Order.end());
  // The iterators of a std::string leave out its terminator, but the file is expected to end with
  // one.
  ExpectedOrder.push_back(0);
  EXPECT_EQ(FileBytes("bootorder"), ExpectedOrder);
}

TEST_F(SeaBiosConfigTest, FloppyImageHasABiosGeometryAndTheBootSectorFirst)
{
  const std::vector<uint8_t> Image = FileBytes(SeaBiosFloppyFile);
  EXPECT_EQ(Image.size(), 160u * 1024) << "a boot sector alone: the smallest floppy";
  // The slices below step 512 bytes into the image, so a shorter one must end the test here.
  ASSERT_GE(Image.size(), 512u);
  EXPECT_EQ(std::vector<uint8_t>(Image.begin(), Image.begin() + 512), Images.BootImage);
  EXPECT_EQ(std::count(Image.begin() + 512, Image.end(), 0), static_cast<std::ptrdiff_t>(Image.size() - 512));
}

TEST_F(SeaBiosConfigTest, FloppyImagesArePaddedToTheSmallestSizeThatHoldsThem)
{
  struct PadCase {
    size_t Given;
    size_t Expected;
  };
  // clang-format off
  const PadCase Cases[] = {
    {1, 160 * 1024},
    {160 * 1024, 160 * 1024},           // a floppy size already
    {160 * 1024 + 1, 180 * 1024},
    {737281, 1200 * 1024},              // past 720 KiB
    {1474560, 1474560},                 // 1.44 MB
    {2949120 + 512, 2949120 + 512},     // past 2.88 MB: as it is
  };
  // clang-format on
  for (const PadCase &Case : Cases) {
    // No byte of the fill is zero, so the zeros counted below can only be padding.
    std::vector<uint8_t> Given(Case.Given, 0xee);
    const std::vector<uint8_t> Image = FloppyImage(Given);
    EXPECT_EQ(Image.size(), Case.Expected) << Case.Given;
    EXPECT_TRUE(std::equal(Given.begin(), Given.end(), Image.begin())) << Case.Given;
    // Every byte past the given ones must be zero. For 1 byte padded to 163840 the count is
    // 163839.
    EXPECT_EQ(std::count(Image.begin() + static_cast<std::ptrdiff_t>(Case.Given), Image.end(), 0),
              static_cast<std::ptrdiff_t>(Image.size() - Case.Given))
      << Case.Given;
  }
}

TEST_F(SeaBiosConfigTest, DisplayRomSumsToZeroOverItsDeclaredSize)
{
  const std::vector<uint8_t> Rom = FileBytes(SeaBiosDisplayRomFile);
  // Equal sizes keep the comparison below inside both vectors.
  ASSERT_EQ(Rom.size(), Images.DisplayRom.size());
  // Before balancing, the bytes add up to 1021 * 0x5a + 0x55 + 0xaa + 2 = 92147, which is 243
  // modulo 256. The last byte must therefore grow by 13, from 0x5a to 0x67.
  EXPECT_EQ(Sum(Rom, Rom.size()), 0);
  EXPECT_TRUE(std::equal(Rom.begin(), Rom.end() - 1, Images.DisplayRom.begin())) << "only the last byte changes";

  struct RomCase {
    const char *Name;
    size_t FileBytes;
    uint8_t Blocks;
  };
  // clang-format off
  const RomCase Cases[] = {
    {"file longer than declared: the sum covers the declared blocks", 1536, 2},
    {"one block", 512, 1},
    {"file shorter than declared: the sum covers the file", 700, 2},
  };
  // clang-format on
  for (const RomCase &Case : Cases) {
    std::vector<uint8_t> Bytes(Case.FileBytes);
    // The values count up from 7 and wrap from 255 to 0. Byte 2 is set afterwards, since this fill
    // would overwrite the block count.
    std::iota(Bytes.begin(), Bytes.end(), uint8_t{7});
    Bytes[2] = Case.Blocks;
    BalanceOptionRomChecksum(Bytes);
    // The smaller of file and declared size counts: 1536 bytes with 2 blocks are summed over 1024,
    // 700 bytes with 2 blocks over 700.
    EXPECT_EQ(Sum(Bytes, std::min<size_t>(Case.FileBytes, Case.Blocks * 512u)), 0) << Case.Name;
  }
}

// The ROM and boot sector as nasm built them.
TEST_F(SeaBiosConfigTest, AssembledImagesHaveTheirSignatures)
{
  SeaBiosGuestSetup Setup;
  Setup.RomDirectory = USBSMM_GUEST_ROMS;
  Setup.BiosImage = "/"; // only the ROMs are asked about here
  auto Read = [&](const char *Name) {
    std::ifstream In(std::filesystem::path(Setup.RomDirectory) / Name, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, which the check below turns into a
    // skip and not a failure.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
  };
  const std::vector<uint8_t> Rom = Read(DisplayRomName);
  const std::vector<uint8_t> Boot = Read(BootSectorName);
  if (Rom.empty() || Boot.empty())
    GTEST_SKIP() << "the guest ROMs were not assembled (Debian package nasm)";
  ASSERT_GE(Rom.size(), 512u);
  EXPECT_EQ(Rom[0], 0x55);
  EXPECT_EQ(Rom[1], 0xaa);
  EXPECT_EQ(Rom.size(), Rom[2] * 512u);
  EXPECT_TRUE(Rom[3] == 0xe9 || Rom[3] == 0xeb) << "a jump at the initialisation entry";
  ASSERT_EQ(Boot.size(), 512u);
  EXPECT_EQ(Boot[510], 0x55);
  EXPECT_EQ(Boot[511], 0xaa);
}

} // namespace
