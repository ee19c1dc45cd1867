// SPDX-License-Identifier: BSD-2-Clause-Patent
// The map-file reader on a listing in the linker's format and on the map
// lld-link wrote for the access-probe image, checked against the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Image/MapFile.h"
#include "Image/PeImage.h"

namespace {

using vp::image::MapFile;

// Gives the reader text whose answers are known and then the map of a really linked image, so
// lookup is tested first alone and then against a second source. Parse takes the text itself and
// Read a path, and either gives a map that turns a source name into an offset from the preferred
// base. The last test joins it to the PE loader: the map says where a variable lies, and the
// placed memory must agree.
const char *const Listing =
  " UsbSmmCore\n"
  "\n"
  " Preferred load address is 0000000140000000\n"
  "\n"
  "  Address         Publics by Value              Rva+Base               Lib:Object\n"
  "\n"
  " 0001:00000000       _ModuleEntryPoint          0000000140001000     Entry.obj\n"
  " 0002:00000010       ?gKbc@@3UKBC_CONTROLLER_STATE@@A 0000000140003010     Kbc.obj\n"
  " 0002:00000040       ?gKbcQueues@@3UKBC_QUEUES@@A 0000000140003040     KbcQueue.obj\n"
  "\n"
  " entry point at         0001:00000000\n"
  "\n"
  " Static symbols\n"
  "\n"
  " 0002:00000100       mLocal                     0000000140003100     Kbc.obj\n";

TEST(MapFileTest, FindsCAndCxxNamesByTheirSourceName)
{
  const MapFile Map = MapFile::Parse(Listing);
  EXPECT_EQ(Map.PreferredBase(), 0x140000000ULL);
  // The offset is the Rva+Base column less the preferred base: 0x140001000 - 0x140000000 = 0x1000.
  EXPECT_EQ(Map.Rva("_ModuleEntryPoint"), 0x1000u);
  EXPECT_EQ(Map.Rva("gKbc"), 0x3010u);
  EXPECT_EQ(Map.Rva("gKbcQueues"), 0x3040u); // not taken for gKbc's prefix, nor gKbc for its
  EXPECT_EQ(Map.Rva("mLocal"), 0x3100u);
  EXPECT_EQ(Map.Rva("gKbcDevice"), std::nullopt);
  // Only a whole source name matches: gKb begins two listed names and still finds nothing.
  EXPECT_EQ(Map.Rva("gKb"), std::nullopt);
}

// An address in the image by the symbol at or below it (a decorated C++
// name by its source name), for naming the code that made an access.
TEST(MapFileTest, NamesAnAddressByTheSymbolAtOrBelowIt)
{
  const MapFile Map = MapFile::Parse(Listing);
  const struct {
    uint32_t Rva;
    const char *Name;
    uint32_t Offset;
  } Cases[] = {
    {0x1000, "_ModuleEntryPoint", 0},
    {0x1abc, "_ModuleEntryPoint", 0xabc},
    {0x3012, "gKbc", 2},
    {0x3040, "gKbcQueues", 0},
    {0x3200, "mLocal", 0x100},
  };
  for (const auto &Case : Cases) {
    const std::optional<MapFile::Place> Found = Map.SymbolAt(Case.Rva);
    ASSERT_TRUE(Found.has_value()) << std::hex << Case.Rva;
    EXPECT_EQ(Found->Name, Case.Name) << std::hex << Case.Rva;
    EXPECT_EQ(Found->Offset, Case.Offset) << std::hex << Case.Rva;
  }
  EXPECT_FALSE(Map.SymbolAt(0xFFF).has_value()); // below the first symbol
}

// The variables are the symbols of the sections that hold .data or .bss,
// by their source names; code and read-only data are not among them.
TEST(MapFileTest, ListsTheVariablesOfTheDataAndBssSections)
{
  const MapFile Map = MapFile::Parse(" Preferred load address is 0000000140000000\n"
                                     " 0001:00000000 00000200H .text                   CODE\n"
                                     " 0002:00000000 00000040H .rdata                  DATA\n"
                                     " 0003:00000000 00000020H .data                   DATA\n"
                                     " 0003:00000020 00000100H .bss                    DATA\n"
                                     " 0001:00000000       ?KbcTrapEntry@@YA_KPEAX@Z  0000000140001000     Kbc.obj\n"
                                     " 0002:00000000       ?KbcCommandTable@@3QBUE@@B 0000000140002000     Kbc.obj\n"
                                     " 0003:00000000       ?gGuid@@3UEFI_GUID@@A      0000000140003000     Guids.obj\n"
                                     " 0003:00000020       ?gKbc@@3UKBC_CONTROLLER_STATE@@A 0000000140003020     Kbc.obj\n"
                                     " 0003:00000040       gSmst                      0000000140003040     Seam.obj\n"
                                     " 0003:00000048       ?mMap@?A0x1C3BEA83@@3UMAP@?A0x1C3BEA83@@A 0000000140003048     Seam.obj\n");
  std::vector<std::string> Names = Map.Variables();
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"gGuid", "gKbc", "gSmst", "mMap"}));
}

TEST(MapFileTest, RefusesTextThatIsNoMap)
{
  // The second line looks like a symbol's, but no preferred load address comes before it to
  // subtract.
  EXPECT_THROW(MapFile::Parse("hello\n0001:00000000 x 0000000140001000\n"), std::runtime_error);
  EXPECT_THROW(MapFile::Read("/nonexistent/UsbSmmCore.map"), std::runtime_error);
}

TEST(MapFileTest, LinkersMapNamesTheImagesVariables)
{
  const std::string Image = USBSMM_ACCESS_PROBE_IMAGE;
  if (Image.empty()) {
    GTEST_SKIP() << "needs clang and lld-link (Debian packages clang, lld) to build the probe image";
  }
  // The map lies beside the image, so the path's last four characters, its extension, give way to
  // .map.
  const MapFile Map = MapFile::Read(Image.substr(0, Image.size() - 4) + ".map");
  std::ifstream In(Image, std::ios::binary);
  const std::vector<uint8_t> File{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  const vp::image::PeLayout Layout = vp::image::ParsePeImage(File);
  EXPECT_EQ(Map.PreferredBase(), Layout.PreferredBase);
  ASSERT_TRUE(Map.Rva("ProbeEntry").has_value());
  EXPECT_EQ(*Map.Rva("ProbeEntry"), Layout.EntryRva);
  // CellPointer holds Cell's address once the image is placed.
  std::vector<uint8_t> Placed(Layout.SizeOfImage);
  const uint64_t Base = 0x7E200000;
  vp::image::PlacePeImage(File, Layout, Placed.data(), Base);
  ASSERT_TRUE(Map.Rva("CellPointer").has_value() && Map.Rva("Cell").has_value());
  uint64_t Pointer;
  std::memcpy(&Pointer, &Placed[*Map.Rva("CellPointer")], 8);
  EXPECT_EQ(Pointer, Base + *Map.Rva("Cell"));
}

// A map belongs to one image: its base, its entry point and how far it
// fills each section are the image's. The probe image's own map passes; each
// edit of it, as a map of another build differs, is refused with what
// differs.
TEST(MapFileTest, AMapOfAnotherBuildIsRefusedWithWhatDiffers)
{
  const std::string Image = USBSMM_ACCESS_PROBE_IMAGE;
  if (Image.empty()) {
    GTEST_SKIP() << "needs clang and lld-link (Debian packages clang, lld) to build the probe image";
  }
  std::ifstream MapIn(Image.substr(0, Image.size() - 4) + ".map");
  const std::string Text{std::istreambuf_iterator<char>(MapIn), std::istreambuf_iterator<char>()};
  std::ifstream In(Image, std::ios::binary);
  const vp::image::PeLayout Layout = vp::image::ParsePeImage({std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()});
  ASSERT_EQ(MapFile::Parse(Text).Disagreement(Layout), "");

  const auto Hex8 = [](uint64_t Value) {
    char Digits[24];
    std::snprintf(Digits, sizeof Digits, "%08llx", static_cast<unsigned long long>(Value));
    return std::string(Digits);
  };
  const auto Hex = [](uint64_t Value) {
    char Digits[24];
    std::snprintf(Digits, sizeof Digits, "0x%llx", static_cast<unsigned long long>(Value));
    return std::string(Digits);
  };
  const vp::image::PeSection &Code = Layout.Sections[0];
  const std::string Entry = "entry point at         0001:" + Hex8(Layout.EntryRva - Code.Rva);
  const std::string TextLength = Hex8(Code.Size) + "H .text";
  const struct {
    std::string From;
    std::string To;
    std::string Why;
  } Cases[] = {
    {"address is " + Hex8(Layout.PreferredBase >> 32), "address is " + Hex8((Layout.PreferredBase >> 32) + 1),
     "its base is " + Hex(Layout.PreferredBase + (1ULL << 32)) + ", the image's " + Hex(Layout.PreferredBase)},
    {Entry, Entry.substr(0, Entry.size() - 8) + Hex8(Layout.EntryRva - Code.Rva + 0x40),
     "its entry point is at RVA " + Hex(Layout.EntryRva + 0x40) + ", the image's at RVA " + Hex(Layout.EntryRva)},
    {Entry, "entry point at         0009:00000000",
     "its entry point is outside the image's sections, the image's at RVA " + Hex(Layout.EntryRva)},
    {Entry, "", "it names no entry point"},
    // Section 0 places by RVA, as the map written for an EDK II image does.
    {Entry, "entry point at         0000:" + Hex8(Layout.EntryRva + 0x10),
     "its entry point is at RVA " + Hex(Layout.EntryRva + 0x10) + ", the image's at RVA " + Hex(Layout.EntryRva)},
    {TextLength, Hex8(Code.Size + 1) + "H .text", "it fills " + Hex(Code.Size + 1) + " bytes of .text, the image's holds " + Hex(Code.Size)},
  };
  for (const auto &Case : Cases) {
    std::string Edited = Text;
    const size_t At = Edited.find(Case.From);
    ASSERT_NE(At, std::string::npos) << Case.From;
    Edited.replace(At, Case.From.size(), Case.To);
    EXPECT_EQ(MapFile::Parse(Edited).Disagreement(Layout), Case.Why) << Case.To;
  }
  std::string ByRva = Text;
  ByRva.replace(ByRva.find(Entry), Entry.size(), "entry point at         0000:" + Hex8(Layout.EntryRva));
  EXPECT_EQ(MapFile::Parse(ByRva).Disagreement(Layout), "");
}

} // namespace
