// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HostileAddresses.h"

#include <cstdio>

#include "ModuleImage.h"

namespace fuzz {

namespace {

constexpr uint64_t PageSize = 0x1000;

// Labels an address by sign and magnitude: "smram" with 0x1000 gives "smram+0x1000", and zero
// gives "+0x0". The sign, "0x", up to 16 digits and the terminator leave 28 characters for Base.
std::string Offset(const char *Base, int64_t Delta)
{
  char Text[48];
  std::snprintf(Text, sizeof Text, "%s%s0x%llx", Base, Delta < 0 ? "-" : "+",
                static_cast<unsigned long long>(Delta < 0 ? -Delta : Delta));
  return Text;
}

} // namespace

std::vector<HostileAddress> SweepAddresses(const vp::VirtualPlatform &Vp)
{
  const uint64_t Smram = Vp.SmramBase();
  const uint64_t Width = 1ULL << Vp.PhysicalAddressBits;
  std::vector<HostileAddress> List;
  for (uint64_t Page = 0; Page < vp::VirtualPlatform::SmramSize; Page += PageSize) {
    List.push_back({Offset("smram", static_cast<int64_t>(Page)), Smram + Page});
  }
  List.push_back({"smram-0x1", Smram - 1});
  List.push_back({Offset("smram", vp::VirtualPlatform::SmramSize - 1), Smram + vp::VirtualPlatform::SmramSize - 1});
  List.push_back({"module-records", vp::LowestModuleRecord()});
  List.push_back({"width-0x4", Width - 4});
  List.push_back({"width", Width});
  List.push_back({"non-canonical", 0x8000000000000000ULL});
  List.push_back({"top", UINT64_MAX});
  List.push_back({"top-0x7", UINT64_MAX - 7});
  return List;
}

// The last size makes Address + Size wrap to exactly 0: for 0x1000 it is 0xFFFFFFFFFFFFF000. For
// address zero it is 0 again.
std::vector<uint64_t> SweepSizes(uint64_t Address)
{
  return {0, 1, 7, 8, 9, 0xFFFFFFFF, UINT64_MAX, 0 - Address};
}

Placed PlaceBuffer(FuzzInput &In, const vp::VirtualPlatform &Vp, uint64_t RamFloor, uint64_t RamCeiling, uint64_t Length)
{
  const uint64_t Ram = Vp.RamAddress(0);
  const uint64_t Smram = Vp.SmramBase();
  const uint64_t Width = 1ULL << Vp.PhysicalAddressBits;
  switch (In.Below(12)) {
    case 4: return {Smram + In.Dword() % vp::VirtualPlatform::SmramSize, false, 0};
    case 5: return {Smram - 1 - In.Below(static_cast<uint32_t>(Length - 1)), false, 0}; // over SMRAM's start
    case 6: return {Smram + vp::VirtualPlatform::SmramSize - 1 - In.Below(16), false, 0};
    case 7: return {Width - 1 - In.Below(static_cast<uint32_t>(Length - 1)), false, 0}; // over the address width
    case 8: return {vp::LowestModuleRecord() + In.Below(64), false, 0};
    case 9: return {Width + In.Below(16), false, 0};
    case 10: return {UINT64_MAX - In.Below(16), false, 0};
    case 11: return {Width + In.Qword() % (0 - Width), false, 0}; // anywhere from the width up
    default: {
      const uint64_t Room = RamCeiling - RamFloor - Length;
      const uint64_t At = RamFloor + In.Dword() % Room;
      return {Ram + At, true, At};
    }
  }
}

uint64_t PickSize(FuzzInput &In, uint64_t Address, uint64_t Natural)
{
  switch (In.Below(10)) {
    case 2: return 0;
    case 3: return 1;
    case 4: return Natural - 1;
    case 5: return Natural + 1;
    case 6: return 0xFFFFFFFF;
    case 7: return UINT64_MAX;
    case 8: return 0 - Address;
    case 9: return In.Qword();
    default: return Natural;
  }
}

namespace {

constexpr uint64_t BlockSize = vp::EhciController::MmioSize;
constexpr uint64_t Bar32Top = 0x100000000ULL;

uint64_t AlignDown(uint64_t Address)
{
  return Address & ~(BlockSize - 1);
}

uint64_t AlignUp(uint64_t Address)
{
  return AlignDown(Address + BlockSize - 1);
}

class PlaceList {
public:
  // A place a 1 KiB BAR can hold: aligned, the whole block below 4 GiB.
  void Add(const std::string &Name, uint64_t Base)
  {
    if (Base % BlockSize == 0 && Base <= Bar32Top - BlockSize) {
      List.push_back({Name, static_cast<uint32_t>(Base)});
    }
  }
  // Start, middle and last 1 KiB of [Start, Start + Size), and the blocks
  // right below and right above it; a block over an edge that is not
  // aligned to 1 KiB as well.
  void AddRange(const std::string &Name, uint64_t Start, uint64_t Size)
  {
    const uint64_t End = Start + Size;
    Add(Name + "-start", AlignUp(Start));
    Add(Name + "-middle", AlignDown(Start + Size / 2));
    Add(Name + "-last-kib", AlignDown(End) - BlockSize);
    if (Start % BlockSize != 0) {
      Add(Name + "-over-start", AlignDown(Start));
    }
    if (End % BlockSize != 0) {
      Add(Name + "-over-end", AlignDown(End));
    }
    if (AlignDown(Start) >= BlockSize) {
      Add("below-" + Name, AlignDown(Start) - BlockSize);
    }
    Add("above-" + Name, AlignUp(End));
  }
  std::vector<BlockPlace> List;
};

} // namespace

std::vector<BlockPlace> RegisterBlockPlaces(const vp::VirtualPlatform &Vp, const vp::UsbWorld &World, unsigned Index)
{
  PlaceList Places;
  unsigned Range = 0;
  for (const EFI_SMRAM_DESCRIPTOR &Smram : Vp.SmramMap()) {
    if (Smram.PhysicalSize != 0 && Smram.PhysicalStart < Bar32Top) {
      Places.AddRange("smram" + std::to_string(Range), Smram.PhysicalStart, Smram.PhysicalSize);
    }
    ++Range;
  }
  const uint64_t Window = vp::PciSpace::WindowBase;
  Places.Add("pcie-window-start", Window);
  Places.Add("pcie-lpc-0:31.0", Window + vp::PchModel::LpcAddress);
  for (unsigned Each = 0; Each < World.ControllerCount(); ++Each) {
    Places.Add("pcie-hc" + std::to_string(Each) + "-config", Window + World.Controller(Each).PciAddress());
  }
  Places.Add("pcie-window-last-kib", Window + vp::PciSpace::WindowSize - BlockSize);
  for (unsigned Other = 0; Other < World.ControllerCount(); ++Other) {
    const vp::EhciController &Hc = World.Controller(Other);
    if (Other != Index) {
      Places.Add("hc" + std::to_string(Other) + "-block", Hc.Bar0() != 0 ? Hc.Bar0() : Hc.AssignedBar0());
    }
  }
  Places.Add("ram", AlignUp(Vp.RamAddress(vp::VirtualPlatform::NormalRamSize / 2)));
  Places.Add("zero", 0);
  Places.Add("first-mib", 0xA0000); // the legacy video window
  Places.Add("first-mib-last-kib", vp::VirtualPlatform::LowMemorySize - BlockSize);
  Places.Add("top-below-4gib", Bar32Top - BlockSize);
  const uint32_t Rcba = Vp.Pch.Rcba();
  Places.Add("rcba-start", Rcba);
  Places.Add("rcba-middle", Rcba + vp::PchModel::RcbaSize / 2);
  Places.Add("rcba-last-kib", Rcba + vp::PchModel::RcbaSize - BlockSize);
  return Places.List;
}

uint32_t PickRegisterBlock(FuzzInput &In, const vp::VirtualPlatform &Vp, const vp::UsbWorld &World, unsigned Index)
{
  const std::vector<BlockPlace> Places = RegisterBlockPlaces(Vp, World, Index);
  const unsigned Kind = In.Below(static_cast<unsigned>(Places.size()) + 1);
  if (Kind < Places.size()) {
    return Places[Kind].Base;
  }
  return static_cast<uint32_t>(AlignDown(In.Dword()));
}

} // namespace fuzz
