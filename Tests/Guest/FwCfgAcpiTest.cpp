// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ACPI tables that the firmware configuration device hands the BIOS:
// the table-loader script run as the BIOS runs it, then the tables it made
// read the way an OS finds them (RSDP, RSDT, FADT, DSDT and FACS), with
// their checksums; the DSDT disassembled by iasl, which must find the PS/2
// keyboard and mouse with their ports and interrupts.
#include "Guest/AcpiDsdt.h"
#include "Guest/AcpiTables.h"
#include "Guest/FwCfg.h"
#include "Guest/SeaBiosConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace vp::guest;

uint32_t Le32(const uint8_t *At)
{
  return static_cast<uint32_t>(At[0] | At[1] << 8 | At[2] << 16 | static_cast<uint32_t>(At[3]) << 24);
}

uint8_t Sum(const uint8_t *At, size_t Length)
{
  uint8_t Total = 0;
  for (size_t Index = 0; Index < Length; ++Index)
    Total = static_cast<uint8_t>(Total + At[Index]);
  return Total;
}

// Guest memory as far as the loader fills it: each file at its address.
class LoadedTables {
public:
  // Runs the script from the device as the BIOS does; a command that the
  // BIOS would refuse fails the test.
  explicit LoadedTables(const FwCfg &Cfg)
  {
    const std::vector<uint8_t> *Script = Cfg.File(AcpiLoaderFile);
    EXPECT_NE(Script, nullptr);
    if (Script == nullptr)
      return;
    EXPECT_EQ(Script->size() % LoaderEntrySize, 0u);
    for (size_t At = 0; At + LoaderEntrySize <= Script->size(); At += LoaderEntrySize)
      Execute(Cfg, Script->data() + At);
  }

  // The bytes at a guest address inside a loaded file, Length of them.
  const uint8_t *At(uint32_t Address, size_t Length) const
  {
    for (const auto &[Name, File] : Files) {
      if (Address >= File.Address && Address - File.Address + Length <= File.Bytes.size())
        return File.Bytes.data() + (Address - File.Address);
    }
    ADD_FAILURE() << "nothing loaded at 0x" << std::hex << Address;
    return nullptr;
  }
  uint32_t AddressOf(const std::string &Name) const { return Files.at(Name).Address; }

private:
  struct Loaded {
    uint32_t Address;
    std::vector<uint8_t> Bytes;
  };

  static std::string Name(const uint8_t *Field)
  {
    EXPECT_EQ(Field[LoaderFileNameSize - 1], 0) << "a file name fills its field";
    return std::string(reinterpret_cast<const char *>(Field), strnlen(reinterpret_cast<const char *>(Field), LoaderFileNameSize));
  }

  void Execute(const FwCfg &Cfg, const uint8_t *Entry)
  {
    switch (static_cast<LoaderCommand>(Le32(Entry))) {
      case LoaderCommand::Allocate: {
        const std::string File = Name(Entry + 4);
        const uint32_t Align = Le32(Entry + 60);
        const auto Zone = static_cast<LoaderZone>(Entry[64]);
        ASSERT_EQ(Align & (Align - 1), 0u) << File;
        ASSERT_TRUE(Zone == LoaderZone::High || Zone == LoaderZone::FSegment) << File;
        const std::vector<uint8_t> *Bytes = Cfg.File(File);
        ASSERT_NE(Bytes, nullptr) << File;
        uint32_t &Next = Zone == LoaderZone::High ? NextHigh : NextFSegment;
        Next = (Next + Align - 1) & ~(Align - 1);
        ASSERT_EQ(Files.count(File), 0u) << File << " allocated twice";
        Files[File] = Loaded{Next, *Bytes};
        Next += static_cast<uint32_t>(Bytes->size());
        if (Zone == LoaderZone::FSegment) {
          EXPECT_LE(Next, 0x100000u);
        }
        break;
      }
      case LoaderCommand::AddPointer: {
        Loaded &Dest = Files.at(Name(Entry + 4));
        const Loaded &Source = Files.at(Name(Entry + 60));
        const uint32_t Offset = Le32(Entry + 116);
        const uint8_t Size = Entry[120];
        ASSERT_TRUE(Size == 1 || Size == 2 || Size == 4 || Size == 8);
        ASSERT_LE(Offset + Size, Dest.Bytes.size());
        uint64_t Pointer = 0;
        std::memcpy(&Pointer, &Dest.Bytes[Offset], Size);
        Pointer += Source.Address;
        std::memcpy(&Dest.Bytes[Offset], &Pointer, Size);
        break;
      }
      case LoaderCommand::AddChecksum: {
        Loaded &File = Files.at(Name(Entry + 4));
        const uint32_t Result = Le32(Entry + 60);
        const uint32_t Start = Le32(Entry + 64);
        const uint32_t Length = Le32(Entry + 68);
        ASSERT_LT(Result, File.Bytes.size());
        ASSERT_LE(Start + Length, File.Bytes.size());
        File.Bytes[Result] = static_cast<uint8_t>(File.Bytes[Result] - Sum(&File.Bytes[Start], Length));
        break;
      }
      default:
        FAIL() << "unknown loader command " << Le32(Entry);
    }
  }

  std::map<std::string, Loaded> Files;
  uint32_t NextHigh = 0x1fc0000;   // where the BIOS keeps its tables, below the top of RAM
  uint32_t NextFSegment = 0xf5000; // inside the BIOS's F segment
};

class FwCfgAcpiTest : public ::testing::Test {
protected:
  static constexpr uint16_t PmBase = 0x1840; // not the platform's default: the tables follow the base given

  FwCfgAcpiTest()
  {
    SeaBiosImages Images;
    Images.DisplayRom = {0x55, 0xaa, 1};
    Images.DisplayRom.resize(512);
    Images.BootImage.resize(512);
    ConfigureSeaBios(Cfg, Images, 32ull << 20, PmBase);
  }

  // A table by address: its signature, length and checksum checked.
  const uint8_t *Table(uint32_t Address, const char *Signature, LoadedTables &Memory)
  {
    const uint8_t *Header = Memory.At(Address, 36);
    if (Header == nullptr)
      return nullptr;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Header), 4), Signature);
    const uint32_t Length = Le32(Header + 4);
    const uint8_t *Whole = Memory.At(Address, Length);
    if (Whole != nullptr && std::strcmp(Signature, "FACS") != 0) {
      EXPECT_EQ(Sum(Whole, Length), 0) << Signature << " checksum";
    }
    return Whole;
  }

  FwCfg Cfg;
};

TEST_F(FwCfgAcpiTest, LoaderBuildsTheChainAnOsFollows)
{
  LoadedTables Memory(Cfg);
  const uint32_t RsdpAddress = Memory.AddressOf(AcpiRsdpFile);
  EXPECT_EQ(RsdpAddress % 16, 0u);
  EXPECT_GE(RsdpAddress, 0xe0000u);
  const uint8_t *Rsdp = Memory.At(RsdpAddress, 20);
  ASSERT_NE(Rsdp, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Rsdp), 8), "RSD PTR ");
  EXPECT_EQ(Sum(Rsdp, 20), 0);
  EXPECT_EQ(Rsdp[15], 0) << "ACPI 1.0 root pointer";

  const uint8_t *Rsdt = Table(Le32(Rsdp + 16), "RSDT", Memory);
  ASSERT_NE(Rsdt, nullptr);
  ASSERT_EQ(Le32(Rsdt + 4), 40u) << "one entry";
  const uint8_t *Fadt = Table(Le32(Rsdt + 36), "FACP", Memory);
  ASSERT_NE(Fadt, nullptr);
  EXPECT_EQ(Le32(Fadt + 4), 116u);
  EXPECT_EQ(Le32(Fadt + 56), PmBase + 0x00u) << "PM1a event block";
  EXPECT_EQ(Le32(Fadt + 64), PmBase + 0x04u) << "PM1a control block";
  EXPECT_EQ(Le32(Fadt + 76), PmBase + 0x08u) << "PM timer";
  EXPECT_EQ(Le32(Fadt + 80), PmBase + 0x20u) << "GPE0 block";
  EXPECT_EQ(Le32(Fadt + 48), 0u) << "no SMI command port: in ACPI mode from the start";
  const uint32_t FacsAddress = Le32(Fadt + 36);
  EXPECT_EQ(FacsAddress % 64, 0u);
  const uint8_t *Facs = Table(FacsAddress, "FACS", Memory);
  ASSERT_NE(Facs, nullptr);
  EXPECT_EQ(Le32(Facs + 4), 64u);
  const uint8_t *Dsdt = Table(Le32(Fadt + 40), "DSDT", Memory);
  ASSERT_NE(Dsdt, nullptr);
  const std::vector<uint8_t> Built = BuildPs2Dsdt();
  EXPECT_EQ(std::vector<uint8_t>(Dsdt + 10, Dsdt + Le32(Dsdt + 4)), std::vector<uint8_t>(Built.begin() + 10, Built.end()))
    << "the DSDT as built, but its checksum";
}

// Whitespace runs folded to one space, so that iasl's layout does not matter.
std::string Folded(const std::string &Text)
{
  std::string Out;
  for (char C : Text) {
    const bool Space = C == ' ' || C == '\n' || C == '\t' || C == '\r';
    if (Space && (Out.empty() || Out.back() == ' '))
      continue;
    Out.push_back(Space ? ' ' : C);
  }
  return Out;
}

struct Disassembly {
  int Status;
  std::string Log;
  std::string Source; // whitespace folded
};

// iasl -d on one table, in a directory of its own.
Disassembly Disassemble(const std::string &Iasl, const uint8_t *Table)
{
  const std::vector<uint8_t> Bytes(Table, Table + Le32(Table + 4));
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("usbsmm-acpi-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  std::ofstream(Dir / "table.aml", std::ios::binary)
    .write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  const std::string Command = "cd '" + Dir.string() + "' && '" + Iasl + "' -d table.aml > iasl.log 2>&1";
  Disassembly Out;
  Out.Status = std::system(Command.c_str());
  std::stringstream Log, Source;
  Log << std::ifstream(Dir / "iasl.log").rdbuf();
  Source << std::ifstream(Dir / "table.dsl").rdbuf();
  std::filesystem::remove_all(Dir);
  Out.Log = Log.str();
  Out.Source = Folded(Source.str());
  return Out;
}

class FwCfgIaslTest : public FwCfgAcpiTest {
protected:
  void SetUp() override
  {
    Iasl = USBSMM_IASL;
    if (Iasl.empty() || Iasl.find("NOTFOUND") != std::string::npos)
      GTEST_SKIP() << "iasl is missing (Debian package acpica-tools)";
  }
  // The table disassembled without complaint.
  Disassembly Checked(const uint8_t *Table)
  {
    Disassembly Out = Disassemble(Iasl, Table);
    EXPECT_EQ(Out.Status, 0) << Out.Log;
    EXPECT_EQ(Out.Log.find("Incorrect checksum"), std::string::npos) << Out.Log;
    EXPECT_EQ(Out.Log.find("rror"), std::string::npos) << Out.Log;
    return Out;
  }
  std::string Iasl;
};

TEST_F(FwCfgIaslTest, FindsThePs2KeyboardAndMouseInTheDsdt)
{
  LoadedTables Memory(Cfg);
  const uint8_t *Rsdp = Memory.At(Memory.AddressOf(AcpiRsdpFile), 20);
  ASSERT_NE(Rsdp, nullptr);
  const uint8_t *Fadt = Memory.At(Le32(Memory.At(Le32(Rsdp + 16), 40) + 36), 116);
  ASSERT_NE(Fadt, nullptr);
  const uint8_t *Dsdt = Memory.At(Le32(Fadt + 40), 36);
  ASSERT_NE(Dsdt, nullptr);
  const Disassembly Dsl = Checked(Dsdt);
  for (const char *Expected : {
         "Scope (\\_SB) { Device (KBD) { Name (_HID, EisaId (\"PNP0303\")",
         "IO (Decode16, 0x0060, // Range Minimum 0x0060, // Range Maximum 0x01, // Alignment 0x01, // Length )",
         "IO (Decode16, 0x0064, // Range Minimum 0x0064, // Range Maximum 0x01, // Alignment 0x01, // Length )",
         "IRQNoFlags () {1}",
         "Device (MOU) { Name (_HID, EisaId (\"PNP0F13\")",
         "IRQNoFlags () {12}",
       })
    EXPECT_NE(Dsl.Source.find(Expected), std::string::npos) << Expected << "\nin\n"
                                                            << Dsl.Source;
}

TEST_F(FwCfgIaslTest, ReadsTheRootTablesAsLinked)
{
  LoadedTables Memory(Cfg);
  const uint8_t *Rsdp = Memory.At(Memory.AddressOf(AcpiRsdpFile), 20);
  ASSERT_NE(Rsdp, nullptr);
  const uint8_t *Rsdt = Memory.At(Le32(Rsdp + 16), 40);
  ASSERT_NE(Rsdt, nullptr);
  const uint8_t *Fadt = Memory.At(Le32(Rsdt + 36), 116);
  ASSERT_NE(Fadt, nullptr);
  auto Hex = [](uint32_t Value) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%08X", Value);
    return std::string(Text);
  };
  const Disassembly RsdtDsl = Checked(Rsdt);
  EXPECT_NE(RsdtDsl.Source.find("ACPI Table Address 0 : " + Hex(Le32(Rsdt + 36))), std::string::npos) << RsdtDsl.Source;
  const Disassembly FadtDsl = Checked(Fadt);
  EXPECT_NE(FadtDsl.Source.find("FACS Address : " + Hex(Le32(Fadt + 36))), std::string::npos) << FadtDsl.Source;
  EXPECT_NE(FadtDsl.Source.find("DSDT Address : " + Hex(Le32(Fadt + 40))), std::string::npos) << FadtDsl.Source;
}

} // namespace
