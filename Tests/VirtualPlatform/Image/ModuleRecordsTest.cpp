// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one list of the module's state records (VirtualPlatform/ModuleImage.cpp,
// walked by the reset and the snapshot) held to what the module has: every
// variable the firmware image's map file places in .data or .bss is a
// record of the list or one of its named exceptions, and the architecture
// map names the same records. A variable left off the list would carry
// state from one fuzz input or snapshot restore to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Image/MapFile.h"
#include "ModuleImage.h"

namespace {

std::set<std::string> Records()
{
  const std::vector<std::string> Names = vp::ModuleRecordNames();
  return {Names.begin(), Names.end()};
}

std::set<std::string> Exceptions()
{
  std::set<std::string> Names;
  for (const vp::NotARecord &Each : vp::ModuleVariablesNotRecords()) {
    Names.insert(Each.Name);
  }
  return Names;
}

std::string Listed(const std::set<std::string> &Names)
{
  std::string Text;
  for (const std::string &Name : Names) {
    Text += " " + Name;
  }
  return Text;
}

TEST(ModuleRecordsTest, TheListAndItsExceptionsAreApartAndGiveReasons)
{
  EXPECT_EQ(Records().size(), vp::ModuleRecordNames().size()) << "a record is listed twice";
  EXPECT_EQ(Exceptions().size(), vp::ModuleVariablesNotRecords().size()) << "an exception is listed twice";
  for (const vp::NotARecord &Each : vp::ModuleVariablesNotRecords()) {
    EXPECT_EQ(Records().count(Each.Name), 0u) << Each.Name << " is a record and an exception";
    EXPECT_NE(std::string(Each.Reason), "") << Each.Name;
  }
}

// The firmware preset's image tests run this with USBSMM_VP_IMAGE naming
// the image (ImageModuleRecords.Release, .Debug, where a skip fails); its
// map lies beside it.
TEST(ModuleRecordsTest, EveryVariableOfTheImageIsARecordOrANamedException)
{
  const char *Image = std::getenv("USBSMM_VP_IMAGE");
  if (Image == nullptr) {
    GTEST_SKIP() << "no firmware image: USBSMM_VP_IMAGE is not set (the firmware preset's image tests set it)";
  }
  const std::string Path = std::string(Image).substr(0, std::string(Image).rfind('.')) + ".map";
  if (!std::ifstream(Path)) {
    GTEST_SKIP() << "no map file " << Path << ": the firmware image is not built";
  }
  const std::vector<std::string> Variables = vp::image::MapFile::Read(Path).Variables();
  ASSERT_FALSE(Variables.empty()) << Path << " lists no variable in .data or .bss";
  const std::set<std::string> Known = Records(), NotRecords = Exceptions();
  std::set<std::string> Unlisted;
  for (const std::string &Name : Variables) {
    if (Known.count(Name) == 0 && NotRecords.count(Name) == 0) {
      Unlisted.insert(Name);
    }
  }
  EXPECT_TRUE(Unlisted.empty()) << "variables of the module in neither the records' table nor its exceptions "
                                   "(VirtualPlatform/ModuleImage.cpp):"
                                << Listed(Unlisted);
  std::set<std::string> Missing;
  for (const std::string &Name : Known) {
    if (std::find(Variables.begin(), Variables.end(), Name) == Variables.end()) {
      Missing.insert(Name);
    }
  }
  EXPECT_TRUE(Missing.empty()) << "records of the table the image does not have:" << Listed(Missing);
}

// docs/ARCHITECTURE.md names the records in the paragraph that begins
// "State lives in a few records", each as `gName`.
TEST(ModuleRecordsTest, TheArchitectureMapNamesTheRecordsOfTheTable)
{
  std::ifstream In(USBSMM_SOURCE_DIR "/docs/ARCHITECTURE.md");
  ASSERT_TRUE(In) << "cannot read docs/ARCHITECTURE.md";
  const std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  const size_t Start = Text.find("State lives in a few records");
  ASSERT_NE(Start, std::string::npos) << "docs/ARCHITECTURE.md has no paragraph on the records";
  const size_t End = Text.find("\n\n", Start);
  const std::string Paragraph = Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
  std::set<std::string> Named;
  const std::regex Name("`(g[A-Z][A-Za-z0-9]*)`");
  for (auto Match = std::sregex_iterator(Paragraph.begin(), Paragraph.end(), Name); Match != std::sregex_iterator();
       ++Match) {
    Named.insert((*Match)[1]);
  }
  EXPECT_EQ(Named, Records()) << "docs/ARCHITECTURE.md names" << Listed(Named) << "\nthe table holds"
                              << Listed(Records());
}

} // namespace
