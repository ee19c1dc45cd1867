// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PE32+ loader: a small image built here is placed at another address
// with its relocation applied, and each kind of malformed file is refused
// with a message that names the fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Image/PeImage.h"

namespace {

using vp::image::ParsePeImage;
using vp::image::PeFormatError;
using vp::image::PlacePeImage;

// Builds a minimal valid PE32+ file in a byte vector and runs the parser and the placer over it.
// Put writes numbers at file offsets, Section uses it to fill a section table entry, and
// SmallImage joins both into the file the tests start from. Parsing has to come first, because the
// placer works from the layout it returns. The refusal tests damage or shorten a copy of the valid
// file, so each refusal has a single cause.
constexpr uint64_t PreferredBase = 0x10000000;
constexpr uint32_t Pe = 0x40;
constexpr uint32_t Optional = Pe + 24;
// Optional is 0x58, so the section table starts at 0x148 and its two 40-byte entries end at 0x198,
// below .text's data at 0x200.
constexpr uint32_t FirstSection = Optional + 240;
constexpr uint32_t SlotRva = 0x1010; // a pointer in .text that the relocation fixes

void Put(std::vector<uint8_t> &File, uint64_t At, uint64_t Value, unsigned Width)
{
  for (unsigned i = 0; i < Width; ++i) {
    // Lowest byte first, as PE fields are stored. The file must already reach At + Width, since
    // nothing here grows it.
    File[At + i] = static_cast<uint8_t>(Value >> (8 * i));
  }
}

void Section(std::vector<uint8_t> &File, unsigned Index, const char *Name, uint32_t Rva, uint32_t Size, uint32_t Raw,
             uint32_t Characteristics)
{
  const uint32_t At = FirstSection + 40 * Index;
  // Copied without a terminator: the zeroed file supplies the padding, and a name over eight
  // characters would run into the size field.
  std::memcpy(&File[At], Name, std::strlen(Name));
  // Size serves as both the virtual and the raw size, so a section fills as much memory as it has
  // file data.
  Put(File, At + 8, Size, 4);
  Put(File, At + 12, Rva, 4);
  Put(File, At + 16, Size, 4);
  Put(File, At + 20, Raw, 4);
  Put(File, At + 36, Characteristics, 4);
}

// Headers, .text (ret, then a 64-bit pointer to itself) at 0x1000 and one
// relocation block in .reloc at 0x2000.
std::vector<uint8_t> SmallImage()
{
  // 0x200 bytes of headers, then 0x200 of raw data for each of the two sections.
  std::vector<uint8_t> File(0x600, 0);
  File[0] = 'M';
  File[1] = 'Z';
  Put(File, 0x3C, Pe, 4);
  std::memcpy(&File[Pe], "PE\0\0", 4);
  Put(File, Pe + 4, 0x8664, 2);
  Put(File, Pe + 6, 2, 2);    // sections
  Put(File, Pe + 20, 240, 2); // optional header size
  Put(File, Optional, 0x20B, 2);
  Put(File, Optional + 16, 0x1000, 4); // entry
  Put(File, Optional + 24, PreferredBase, 8);
  Put(File, Optional + 32, 0x1000, 4);
  Put(File, Optional + 36, 0x200, 4);
  Put(File, Optional + 56, 0x3000, 4); // image size
  Put(File, Optional + 60, 0x200, 4);  // header size
  Put(File, Optional + 108, 16, 4);
  // Data directory 5 is the base relocation table; its entry is a 4-byte RVA followed by a 4-byte
  // size.
  Put(File, Optional + 112 + 8 * 5, 0x2000, 4); // relocation directory
  Put(File, Optional + 112 + 8 * 5 + 4, 12, 4);
  Section(File, 0, ".text", 0x1000, 0x200, 0x200, 0x60000020);
  Section(File, 1, ".reloc", 0x2000, 0x200, 0x400, 0x42000040);
  File[0x200] = 0xC3;
  // File offset 0x210 gets 0x10001000, the address of .text at the preferred base.
  Put(File, 0x200 + (SlotRva - 0x1000), PreferredBase + 0x1000, 8);
  Put(File, 0x400, 0x1000, 4); // page
  // An 8-byte block header plus two 2-byte entries.
  Put(File, 0x404, 12, 4);     // block size
  // The type, 10 for a 64-bit address, sits in the top four bits and the offset in the page below
  // it: 0xA010.
  Put(File, 0x408, (10 << 12) | (SlotRva - 0x1000), 2);
  Put(File, 0x40A, 0, 2); // padding entry
  return File;
}

TEST(PeImageTest, PlacesSectionsAndAppliesRelocations)
{
  const std::vector<uint8_t> File = SmallImage();
  const vp::image::PeLayout Layout = ParsePeImage(File);
  EXPECT_EQ(Layout.SizeOfImage, 0x3000u);
  EXPECT_EQ(Layout.EntryRva, 0x1000u);
  ASSERT_EQ(Layout.Sections.size(), 2u);
  EXPECT_TRUE(Layout.Sections[0].Code());
  // Filled with 0xEE so that the zeros checked below can only come from the placer.
  std::vector<uint8_t> Memory(Layout.SizeOfImage, 0xEE);
  const uint64_t LoadAddress = 0x7E100000;
  PlacePeImage(File, Layout, Memory.data(), LoadAddress);
  EXPECT_EQ(Memory[0x1000], 0xC3);
  uint64_t Slot;
  std::memcpy(&Slot, &Memory[SlotRva], 8);
  // The image moves by 0x7E100000 - 0x10000000 = 0x6E100000, which takes the slot from 0x10001000
  // to 0x7E101000.
  EXPECT_EQ(Slot, LoadAddress + 0x1000);
  EXPECT_EQ(Memory[0x1200], 0); // what the file does not hold is zero
  EXPECT_EQ(Memory[0x2FFF], 0);
}

// The load walks the relocations with the checks' own walk, so a file that
// changed after its checks is refused before a fixup lands past the image.
TEST(PeImageTest, PlacingRefusesARelocationOutsideTheImage)
{
  std::vector<uint8_t> File = SmallImage();
  const vp::image::PeLayout Layout = ParsePeImage(File);
  Put(File, 0x400, 0x2FFC, 4); // the block's page, moved after the checks
  std::vector<uint8_t> Memory(Layout.SizeOfImage + 0x20, 0xEE);
  EXPECT_THROW(PlacePeImage(File, Layout, Memory.data(), 0x7E100000), PeFormatError);
  for (size_t At = Layout.SizeOfImage; At < Memory.size(); ++At) {
    EXPECT_EQ(Memory[At], 0xEE) << "byte " << At << " past the image";
  }
}

TEST(PeImageTest, RefusesMalformedImagesByName)
{
  // Each row overwrites one field. Some faults show only in a sum: .reloc moved to 0x2F00 ends at
  // 0x3100, past the 0x3000 image, and page 0x2FFC plus offset 0x10 gives the 0x300c in the
  // message.
  const struct {
    const char *Name;
    uint64_t At;
    uint64_t Value;
    unsigned Width;
    const char *Message;
  } Cases[] = {
    {"no MZ", 0, 'X', 1, "no MZ signature"},
    {"PE header past the end", 0x3C, 0x10000, 4, "no PE signature"},
    {"bad PE signature", Pe, 'Q', 1, "no PE signature"},
    {"wrong machine", Pe + 4, 0x14C, 2, "machine 0x14c is not x86-64"},
    {"PE32, not PE32+", Optional, 0x10B, 2, "not PE32+"},
    {"section raw data past the end", FirstSection + 20, 0x5000, 4, "section .text lies outside the file"},
    {"section beyond the image", FirstSection + 40 + 12, 0x2F00, 4, "section .reloc lies outside the image"},
    {"too many sections", Pe + 6, 40, 2, "lies outside the file"},
    {"relocation past the image", 0x400, 0x2FFC, 4, "relocation at 0x300c lies outside the image"},
    {"relocation block size", 0x404, 0x1000, 4, "bad size"},
    {"relocation of another type", 0x408, (3 << 12) | 0x10, 2, "type 3"},
    {"relocation directory outside", Optional + 112 + 8 * 5, 0x2F00, 4, "relocation directory"},
    {"entry in .reloc", Optional + 16, 0x2000, 4, "outside .text"},
    {"entry past the image", Optional + 16, 0x9000, 4, "outside .text"},
    {"headers larger than the file", Optional + 60, 0x10000, 4, "headers"},
  };
  for (const auto &Case : Cases) {
    std::vector<uint8_t> File = SmallImage();
    Put(File, Case.At, Case.Value, Case.Width);
    try {
      ParsePeImage(File);
      // Not fatal, so the remaining rows still run.
      ADD_FAILURE() << Case.Name << ": accepted";
    } catch (const PeFormatError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Case.Message), std::string::npos)
        << Case.Name << ": " << Error.what();
    }
  }
}

TEST(PeImageTest, RefusesFilesCutShort)
{
  const std::vector<uint8_t> Whole = SmallImage();
  // The cuts leave nothing, the MZ signature alone, or end inside the offset field at 0x3C, the
  // file header, the first section header and .reloc's raw data.
  for (size_t Length : {size_t{0}, size_t{2}, size_t{0x3F}, size_t{Pe + 10}, size_t{FirstSection + 20}, size_t{0x500}}) {
    const std::vector<uint8_t> File(Whole.begin(), Whole.begin() + static_cast<long>(Length));
    EXPECT_THROW(ParsePeImage(File), PeFormatError) << Length;
  }
}

} // namespace
