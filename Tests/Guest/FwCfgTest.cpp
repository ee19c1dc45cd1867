// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware configuration device read through its ports, as a BIOS
// reads it: select with a 16-bit write, then read bytes one at a time.
#include "Guest/FwCfg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vp::guest::FwCfg;

class FwCfgTest : public ::testing::Test {
protected:
  void Select(uint16_t Key) { Cfg.Out(FwCfg::SelectorPort, 2, Key); }
  std::vector<uint8_t> ReadBytes(size_t Count)
  {
    std::vector<uint8_t> Out;
    for (size_t Index = 0; Index < Count; ++Index)
      Out.push_back(static_cast<uint8_t>(Cfg.In(FwCfg::DataPort, 1)));
    return Out;
  }
  std::vector<uint8_t> ReadItem(uint16_t Key, size_t Count)
  {
    Select(Key);
    return ReadBytes(Count);
  }
  static uint32_t BigEndian(const std::vector<uint8_t> &Bytes, size_t At, unsigned Width)
  {
    uint32_t Value = 0;
    for (unsigned Index = 0; Index < Width; ++Index)
      Value = Value << 8 | Bytes[At + Index];
    return Value;
  }

  FwCfg Cfg;
};

struct ItemCase {
  const char *Name;
  uint16_t Key;
  std::vector<uint8_t> Expected; // then zeros: reads past the end give 0
};

TEST_F(FwCfgTest, NumberedItemsReadAsTheBiosExpects)
{
  Cfg.SetItem16(FwCfg::CpuCount, 1);
  Cfg.SetItem64(FwCfg::RamSize, 0x2000000);
  // clang-format off
  const ItemCase Cases[] = {
    {"signature", FwCfg::Signature, {'Q', 'E', 'M', 'U', 0, 0}},
    {"id: the port interface, no DMA", FwCfg::Id, {0x01, 0, 0, 0, 0}},
    {"processors", FwCfg::CpuCount, {0x01, 0x00, 0}},
    {"RAM size, little-endian", FwCfg::RamSize, {0, 0, 0, 0x02, 0, 0, 0, 0, 0}},
    {"an item nobody set", 0x0d, {0, 0, 0, 0}},
    {"the write channel bit reads the same item", static_cast<uint16_t>(0x4000 | FwCfg::Signature), {'Q', 'E', 'M', 'U'}},
  };
  // clang-format on
  for (const ItemCase &Case : Cases)
    EXPECT_EQ(ReadItem(Case.Key, Case.Expected.size()), Case.Expected) << Case.Name;
}

TEST_F(FwCfgTest, SelectingAgainStartsTheItemOver)
{
  EXPECT_EQ(ReadItem(FwCfg::Signature, 2), (std::vector<uint8_t>{'Q', 'E'}));
  EXPECT_EQ(ReadItem(FwCfg::Signature, 4), (std::vector<uint8_t>{'Q', 'E', 'M', 'U'}));
  // A byte-wide write is a data write, not a selection: the offset stays.
  Select(FwCfg::Signature);
  ReadBytes(1);
  Cfg.Out(FwCfg::SelectorPort, 1, FwCfg::Id);
  EXPECT_EQ(ReadBytes(1), (std::vector<uint8_t>{'E'}));
  // Data-port writes change nothing.
  Cfg.Out(FwCfg::DataPort, 1, 0x55);
  EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{'M', 'U'}));
}

TEST_F(FwCfgTest, WideDataReadsTakeConsecutiveBytes)
{
  Select(FwCfg::Signature);
  EXPECT_EQ(Cfg.In(FwCfg::DataPort, 2), 0x4551u); // "QE"
  EXPECT_EQ(Cfg.In(FwCfg::DataPort, 2), 0x554du); // "MU"
  EXPECT_EQ(Cfg.In(FwCfg::DataPort, 2), 0u);
}

TEST_F(FwCfgTest, DirectoryListsFilesByNameWithBigEndianFields)
{
  const uint16_t Second = Cfg.AddFile("etc/zebra", {1, 2, 3});
  const uint16_t First = Cfg.AddFile("bootorder", std::vector<uint8_t>(300, 0xab));
  EXPECT_EQ(Second, FwCfg::FirstFile);
  EXPECT_EQ(First, FwCfg::FirstFile + 1);

  Select(FwCfg::FileDir);
  const std::vector<uint8_t> Count = ReadBytes(4);
  ASSERT_EQ(BigEndian(Count, 0, 4), 2u);
  const std::vector<uint8_t> Entries = ReadBytes(2 * FwCfg::DirEntrySize);
  struct Expected {
    std::string Name;
    uint32_t Size;
    uint16_t Key;
  };
  const Expected Listed[] = {{"bootorder", 300, First}, {"etc/zebra", 3, Second}};
  for (size_t Index = 0; Index < 2; ++Index) {
    const size_t At = Index * FwCfg::DirEntrySize;
    EXPECT_EQ(BigEndian(Entries, At, 4), Listed[Index].Size);
    EXPECT_EQ(BigEndian(Entries, At + 4, 2), Listed[Index].Key);
    EXPECT_EQ(BigEndian(Entries, At + 6, 2), 0u);
    const std::string Name(reinterpret_cast<const char *>(&Entries[At + 8]), FwCfg::FileNameSize);
    EXPECT_EQ(Name, Listed[Index].Name + std::string(FwCfg::FileNameSize - Listed[Index].Name.size(), '\0'));
  }
  EXPECT_EQ(ReadItem(Second, 4), (std::vector<uint8_t>{1, 2, 3, 0}));
}

TEST_F(FwCfgTest, ReplacingAFileKeepsItsSelectorAndNewSize)
{
  const uint16_t Key = Cfg.AddFile("etc/e820", {1, 2});
  EXPECT_EQ(Cfg.AddFile("etc/e820", {9, 8, 7}), Key);
  Select(FwCfg::FileDir);
  const std::vector<uint8_t> Dir = ReadBytes(4 + FwCfg::DirEntrySize);
  EXPECT_EQ(BigEndian(Dir, 0, 4), 1u);
  EXPECT_EQ(BigEndian(Dir, 4, 4), 3u);
  EXPECT_EQ(ReadItem(Key, 3), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(FwCfgTest, NamesTheDirectoryCannotHoldAreRefused)
{
  EXPECT_EQ(Cfg.AddFile(std::string(FwCfg::FileNameSize, 'x'), {1}), 0);
  EXPECT_EQ(Cfg.AddFile("", {1}), 0);
  EXPECT_NE(Cfg.AddFile(std::string(FwCfg::FileNameSize - 1, 'x'), {1}), 0);
  EXPECT_EQ(BigEndian(ReadItem(FwCfg::FileDir, 4), 0, 4), 1u);
}

} // namespace
