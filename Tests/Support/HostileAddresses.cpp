// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HostileAddresses.h"

#include <cstdio>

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
  const uint64_t SmramEnd = Smram + vp::VirtualPlatform::SmramSize;
  const uint64_t Ram = Vp.RamAddress(0);
  const uint64_t RamEnd = Ram + vp::VirtualPlatform::NormalRamSize;
  std::vector<HostileAddress> List;
  // One address per page, at its start; the edges follow separately.
  for (uint64_t Page = 0; Page < vp::VirtualPlatform::SmramSize; Page += PageSize) {
    List.push_back({Offset("smram", static_cast<int64_t>(Page)), Smram + Page});
  }
  List.push_back({"smram-0x1", Smram - 1});
  List.push_back({Offset("smram", vp::VirtualPlatform::SmramSize - 1), SmramEnd - 1});
  List.push_back({Offset("smram", vp::VirtualPlatform::SmramSize), SmramEnd});
  List.push_back({"ram-0x1", Ram - 1});
  List.push_back({Offset("ram", vp::VirtualPlatform::NormalRamSize - 1), RamEnd - 1});
  // The last place where 8 bytes still fit in RAM; a size of 9 from here runs one byte past the
  // end.
  List.push_back({Offset("ram", vp::VirtualPlatform::NormalRamSize - 8), RamEnd - 8});
  List.push_back({"zero", 0});
  List.push_back({"top", UINT64_MAX});
  // Eight bytes from here end exactly at 2^64, so a 64-bit end address wraps to 0.
  List.push_back({"top-0x7", UINT64_MAX - 7});
  List.push_back({"top32", 0xFFFFFFFF});
  return List;
}

// The last size makes Address + Size wrap to exactly 0: for 0x1000 it is 0xFFFFFFFFFFFFF000. For
// address zero it is 0 again.
std::vector<uint64_t> SweepSizes(uint64_t Address)
{
  return {0, 1, 7, 8, 9, 0xFFFFFFFF, UINT64_MAX, 0 - Address};
}

// Values 8 to 11 of the first draw, about a third, give a usable place in RAM. An input that has
// run out reads zeros and gets the SMRAM base.
Placed PlaceBuffer(FuzzInput &In, const vp::VirtualPlatform &Vp, uint64_t RamFloor, uint64_t RamCeiling, uint64_t Length)
{
  const uint64_t Ram = Vp.RamAddress(0);
  const uint64_t RamEnd = Ram + vp::VirtualPlatform::NormalRamSize;
  const uint64_t Smram = Vp.SmramBase();
  switch (In.Below(12)) {
    case 0: return {Smram + In.Dword() % vp::VirtualPlatform::SmramSize, false, 0};
    case 1: return {Smram - 1 - In.Below(16), false, 0};
    case 2: return {Smram + vp::VirtualPlatform::SmramSize - 1 - In.Below(16), false, 0};
    case 3: return {RamEnd - 1 - In.Below(16), false, 0};
    case 4: return {Ram - 1 - In.Below(16), false, 0};
    case 5: return {0, false, 0};
    case 6: return {UINT64_MAX - In.Below(16), false, 0};
    case 7: return {In.Qword(), false, 0};
    default: {
      // Length must be less than RamCeiling - RamFloor, or the modulo has no valid range. With
      // floor 0x2000, ceiling 0x3000 and length 0xC0, Room is 0xF40 and the buffer ends by 0x2FFF.
      const uint64_t Room = RamCeiling - RamFloor - Length;
      const uint64_t At = RamFloor + In.Dword() % Room;
      return {Ram + At, true, At};
    }
  }
}

// Two draws in ten keep Natural, so a well-formed size stays common; an exhausted input gives 0.
uint64_t PickSize(FuzzInput &In, uint64_t Address, uint64_t Natural)
{
  switch (In.Below(10)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return Natural - 1;
    case 3: return Natural + 1;
    case 4: return 0xFFFFFFFF;
    case 5: return UINT64_MAX;
    case 6: return 0 - Address;
    case 7: return In.Qword();
    default: return Natural;
  }
}

} // namespace fuzz
