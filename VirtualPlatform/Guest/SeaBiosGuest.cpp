// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/SeaBiosGuest.h"

#include "FileBytes.h"
#include "Guest/GuestRunner.h"
#include "Guest/SeaBiosConfig.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace vp::guest {

namespace {

// Builds a guest from BIOS and ROM files and reads back its text screen. SeaBiosGuestMissing can
// be asked first, as it names an absent file. The constructor fills the configuration device, ties
// the clock to the session's virtual time, then attaches both to the runner and loads the BIOS.
constexpr uint64_t TextScreen = 0xb8000;
constexpr unsigned Columns = 80;
constexpr unsigned Rows = 25;

std::string RomPath(const SeaBiosGuestSetup &Setup, const std::string &Name)
{
  // An absolute Name replaces RomDirectory here, which lets BootProgram be a path of its own.
  return (std::filesystem::path(Setup.RomDirectory) / Name).string();
}

} // namespace

std::string SeaBiosGuestMissing(const SeaBiosGuestSetup &Setup)
{
  if (!std::filesystem::is_regular_file(Setup.BiosImage))
    return Setup.BiosImage + " is missing (Debian package " + SeaBiosPackage + ")";
  for (const std::string &Name : {std::string(DisplayRomName), Setup.BootProgram}) {
    if (Setup.RomDirectory.empty() || !std::filesystem::is_regular_file(RomPath(Setup, Name)))
      return Name + " was not assembled (Debian package nasm)";
  }
  return "";
}

SeaBiosGuest::SeaBiosGuest(scenario::Session &S, const SeaBiosGuestSetup &Setup)
{
  const std::vector<uint8_t> Bios = ReadFileBytes(Setup.BiosImage);
  SeaBiosImages Images;
  Images.DisplayRom = ReadFileBytes(RomPath(Setup, DisplayRomName));
  Images.BootImage = ReadFileBytes(RomPath(Setup, Setup.BootProgram));
  ConfigureSeaBios(Cfg, Images, Setup.RamBytes, static_cast<uint16_t>(S.Vp().Pch.PmBase()));

  CmosSetup Cmos;
  Cmos.RamBytes = Setup.RamBytes;
  Cmos.Start = Setup.Start;
  // The callback holds S by reference, so the session must outlive the clock's use of it.
  Rtc = std::make_unique<CmosRtc>([&S] { return S.VirtualMicroseconds(); }, Cmos);

  GuestOptions Options;
  Options.RamBytes = Setup.RamBytes;
  Machine = std::make_unique<GuestRunner>(S, Options);
  Machine->AddDevice(FwCfg::SelectorPort, 2, Cfg);
  Machine->AddDevice(CmosRtc::IndexPort, 2, *Rtc);
  Machine->LoadBios(Bios);
}

// Defined here because unique_ptr needs GuestRunner complete to delete it.
SeaBiosGuest::~SeaBiosGuest() = default;

std::vector<std::string> SeaBiosGuest::Screen()
{
  std::vector<std::string> Lines;
  const uint8_t *Text = Machine->Memory(TextScreen, Columns * Rows * 2);
  if (Text == nullptr)
    return Lines;
  for (unsigned Row = 0; Row < Rows; ++Row) {
    std::string Line;
    for (unsigned Column = 0; Column < Columns; ++Column) {
      // Cells are two bytes, character first: row 1, column 2 is at offset 164.
      const auto C = static_cast<char>(Text[(Row * Columns + Column) * 2]);
      Line.push_back(C == 0 ? ' ' : C);
    }
    // On a blank line npos + 1 wraps to 0, so the whole line is erased.
    Line.erase(Line.find_last_not_of(' ') + 1);
    Lines.push_back(Line);
  }
  return Lines;
}

} // namespace vp::guest
