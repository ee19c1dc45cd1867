// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/SeaBiosGuest.h"

#include "Guest/GuestRunner.h"
#include "Guest/SeaBiosConfig.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vp::guest {

namespace {

constexpr uint64_t TextScreen = 0xb8000;
constexpr size_t RunnerShadowBytes = 0x20000; // the BIOS's last 128 KiB, which the runner puts at 0xE0000
constexpr size_t ShadowBytes = 0x40000;       // 0xC0000 up to 1 MiB
constexpr uint64_t FirstMiB = 0x100000;
constexpr unsigned Columns = 80;
constexpr unsigned Rows = 25;

std::vector<uint8_t> ReadFile(const std::string &Path)
{
  std::ifstream In(Path, std::ios::binary);
  if (!In)
    throw std::runtime_error("cannot read " + Path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::string RomPath(const SeaBiosGuestSetup &Setup, const std::string &Name)
{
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
  const std::vector<uint8_t> Bios = ReadFile(Setup.BiosImage);
  SeaBiosImages Images;
  Images.DisplayRom = ReadFile(RomPath(Setup, DisplayRomName));
  Images.BootImage = ReadFile(RomPath(Setup, Setup.BootProgram));
  ConfigureSeaBios(Cfg, Images, Setup.RamBytes, static_cast<uint16_t>(S.Vp().Pch.PmBase()));

  CmosSetup Cmos;
  Cmos.RamBytes = Setup.RamBytes;
  Cmos.Start = Setup.Start;
  Rtc = std::make_unique<CmosRtc>([&S] { return S.VirtualMicroseconds(); }, Cmos);

  GuestOptions Options;
  Options.RamBytes = Setup.RamBytes;
  Machine = std::make_unique<GuestRunner>(S, Options);
  Machine->AddDevice(FwCfg::SelectorPort, 2, Cfg);
  Machine->AddDevice(CmosRtc::IndexPort, 2, *Rtc);
  Machine->LoadBios(Bios);
  ShadowBelowRunnersCopy(Bios);
}

// A BIOS larger than 128 KiB (the 256 KiB build) runs code from below
// 0xE0000 too, which it would copy there itself after unlocking the host
// bridge's shadow RAM; this machine has none to unlock, so the part below
// the runner's copy is put in place as the runner put the rest.
void SeaBiosGuest::ShadowBelowRunnersCopy(const std::vector<uint8_t> &Bios)
{
  if (Bios.size() <= RunnerShadowBytes)
    return;
  const size_t Extra = std::min(Bios.size(), ShadowBytes) - RunnerShadowBytes;
  const uint64_t At = FirstMiB - RunnerShadowBytes - Extra;
  uint8_t *Ram = Machine->Memory(At, Extra);
  if (Ram == nullptr)
    throw std::runtime_error("no RAM below 0xE0000 for the BIOS");
  const auto From = Bios.end() - static_cast<std::ptrdiff_t>(RunnerShadowBytes + Extra);
  std::copy(From, From + static_cast<std::ptrdiff_t>(Extra), Ram);
}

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
      const auto C = static_cast<char>(Text[(Row * Columns + Column) * 2]);
      Line.push_back(C == 0 ? ' ' : C);
    }
    Line.erase(Line.find_last_not_of(' ') + 1);
    Lines.push_back(Line);
  }
  return Lines;
}

} // namespace vp::guest
