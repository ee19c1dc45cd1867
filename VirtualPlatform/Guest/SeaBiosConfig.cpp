// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/SeaBiosConfig.h"

#include "Guest/AcpiDsdt.h"
#include "Guest/AcpiTables.h"
#include "Guest/FwCfg.h"

#include <algorithm>
#include <string>

namespace vp::guest {

namespace {

constexpr uint32_t E820Ram = 1;

std::vector<uint8_t> LittleEndian(uint64_t Value, unsigned Bytes)
{
  std::vector<uint8_t> Out;
  for (unsigned Index = 0; Index < Bytes; ++Index)
    Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
  return Out;
}

// One RAM range from 0; the BIOS itself takes out the hole below 1 MiB
// and reserves what it uses.
std::vector<uint8_t> E820Table(uint64_t RamBytes)
{
  std::vector<uint8_t> Table = LittleEndian(0, 8);
  auto Length = LittleEndian(RamBytes, 8);
  auto Type = LittleEndian(E820Ram, 4);
  Table.insert(Table.end(), Length.begin(), Length.end());
  Table.insert(Table.end(), Type.begin(), Type.end());
  return Table;
}

std::vector<uint8_t> Text(const std::string &Value)
{
  std::vector<uint8_t> Out(Value.begin(), Value.end());
  Out.push_back(0);
  return Out;
}

} // namespace

void BalanceOptionRomChecksum(std::vector<uint8_t> &Rom)
{
  if (Rom.size() < 3)
    return;
  const size_t Size = std::min<size_t>(Rom.size(), size_t{Rom[2]} * 512);
  if (Size == 0)
    return;
  uint8_t Sum = 0;
  for (size_t At = 0; At + 1 < Size; ++At)
    Sum = static_cast<uint8_t>(Sum + Rom[At]);
  Rom[Size - 1] = static_cast<uint8_t>(-Sum);
}

std::vector<uint8_t> FloppyImage(const std::vector<uint8_t> &Image)
{
  std::vector<uint8_t> Padded = Image;
  for (size_t Size : FloppyImageSizes) {
    if (Image.size() <= Size) {
      Padded.resize(Size, 0);
      break;
    }
  }
  return Padded;
}

void ConfigureSeaBios(FwCfg &Config, const SeaBiosImages &Images, uint64_t RamBytes, uint16_t PmBase)
{
  Config.SetItem64(FwCfg::RamSize, RamBytes);
  Config.SetItem16(FwCfg::CpuCount, 1);
  Config.SetItem16(FwCfg::MaxCpus, 1);
  Config.SetItem16(FwCfg::BootMenu, 0);
  Config.SetItem16(FwCfg::NoGraphic, 0); // the display ROM is the console
  Config.AddFile("etc/e820", E820Table(RamBytes));
  Config.AddFile("etc/show-boot-menu", LittleEndian(0, 2));
  // Screen text goes to the screen alone: the display ROM copies it to the
  // debug console, so the BIOS need not write it there as well.
  Config.AddFile("etc/screen-and-debug", LittleEndian(0, 8));
  Config.AddFile("bootorder", Text(std::string("/rom@") + SeaBiosFloppyFile));

  const AcpiBlobs Acpi = BuildAcpiTables(BuildPs2Dsdt(), PmBase);
  Config.AddFile(AcpiRsdpFile, Acpi.Rsdp);
  Config.AddFile(AcpiTablesFile, Acpi.Tables);
  Config.AddFile(AcpiLoaderFile, Acpi.Loader);

  std::vector<uint8_t> Rom = Images.DisplayRom;
  BalanceOptionRomChecksum(Rom);
  Config.AddFile(SeaBiosDisplayRomFile, std::move(Rom));
  Config.AddFile(SeaBiosFloppyFile, FloppyImage(Images.BootImage));
}

} // namespace vp::guest
