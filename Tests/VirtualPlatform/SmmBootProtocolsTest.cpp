// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMM core's boot-services protocols that an image's seam reads at load:
// the SMM system table's location and the SMRAM map, one TSEG range.
#include <gtest/gtest.h>

#include "Firmware/SmmBootProtocols.h"
#include "Platform/Common/SmramRanges.h"
#include "VirtualPlatform.h"

namespace {

template <typename T> T *Locate(vp::VirtualPlatform &Vp, EFI_GUID &Guid)
{
  void *Interface = nullptr;
  Vp.Boot.Available = true;
  EXPECT_EQ(Vp.Boot.LocateProtocol(&Guid, &Interface), EFI_SUCCESS);
  Vp.Boot.Available = false;
  return static_cast<T *>(Interface);
}

TEST(SmmBootProtocolsTest, Base2GivesThePlatformsSmmSystemTable)
{
  vp::VirtualPlatform Vp;
  auto *Base = Locate<EFI_SMM_BASE2_PROTOCOL>(Vp, vp::gVpSmmBase2ProtocolGuid);
  ASSERT_NE(Base, nullptr);
  EFI_SMM_SYSTEM_TABLE2 *Smst = nullptr;
  EXPECT_EQ(Base->GetSmstLocation(Base, &Smst), EFI_SUCCESS);
  EXPECT_EQ(Smst, &Vp.Smst);
  BOOLEAN InSmram = FALSE;
  EXPECT_EQ(Base->InSmm(Base, &InSmram), EFI_SUCCESS);
  EXPECT_TRUE(InSmram);
  EXPECT_EQ(Base->GetSmstLocation(Base, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Vp.Boot.Calls.back(), "locate smm-base");
}

// One TSEG range, where the platform's SMRAM lies; normal RAM, the first
// MiB and the rest below the address width are outside it.
TEST(SmmBootProtocolsTest, Access2MapIsOneTsegRange)
{
  vp::VirtualPlatform Vp;
  auto *Access = Locate<EFI_SMM_ACCESS2_PROTOCOL>(Vp, vp::gVpSmmAccess2ProtocolGuid);
  ASSERT_NE(Access, nullptr);
  EFI_SMRAM_DESCRIPTOR Map[4] = {};
  UINTN Size = 0;
  EXPECT_EQ(Access->GetCapabilities(Access, &Size, Map), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(EFI_SMRAM_DESCRIPTOR));
  Size = sizeof Map;
  ASSERT_EQ(Access->GetCapabilities(Access, &Size, Map), EFI_SUCCESS);
  ASSERT_EQ(Size, sizeof(EFI_SMRAM_DESCRIPTOR));
  EXPECT_EQ(Map[0].PhysicalStart, 0x7E000000u);
  EXPECT_EQ(Map[0].CpuStart, 0x7E000000u);
  EXPECT_EQ(Map[0].PhysicalSize, vp::VirtualPlatform::SmramSize);
  EXPECT_EQ(Vp.SmramBase(), Map[0].PhysicalStart); // the hosted SMRAM is all of it
  EXPECT_EQ(Vp.RamAddress(0), 0x20000000u);
  const uint64_t Top = ~0ULL;
  const uint64_t Tseg = Map[0].PhysicalStart;
  const uint64_t TsegEnd = Tseg + Map[0].PhysicalSize;
  struct Case {
    const char *Name;
    uint64_t Buffer;
    uint64_t Length;
    bool Outside;
  };
  // clang-format off
  const Case Cases[] = {
    {"NormalRam",         Vp.RamAddress(0), vp::VirtualPlatform::NormalRamSize, true},
    {"AcrossRamStart",    Vp.RamAddress(0) - 1, 2,  true},
    {"LowMemory",         0x1000,           8,      true},
    {"EndsBeforeTseg",    Tseg - 8,         8,      true},
    {"AcrossTsegStart",   Tseg - 1,         2,      false},
    {"TsegStart",         Tseg,             1,      false},
    {"TsegLastByte",      TsegEnd - 1,      1,      false},
    {"AfterTseg",         TsegEnd,          0x1000, true},
    {"ZeroLengthInTseg",  Tseg + 0x100,     0,      false},
  };
  // clang-format on
  for (const Case &C : Cases) {
    EXPECT_EQ(SmramRangesExcludeBuffer(Map, 1, C.Buffer, C.Length, Top) != FALSE, C.Outside) << C.Name;
  }
}

// The platform's own check adds the address width (39 bits) to the map.
TEST(SmmBootProtocolsTest, NothingBeyondTheAddressWidthIsOutside)
{
  vp::VirtualPlatform Vp;
  const uint64_t Width = 1ULL << Vp.PhysicalAddressBits;
  EXPECT_TRUE(Vp.IsOutsideSmram(Width - 0x1000, 0x1000));
  EXPECT_FALSE(Vp.IsOutsideSmram(Width - 0x1000, 0x1001));
  EXPECT_FALSE(Vp.IsOutsideSmram(Width, 0));
  EXPECT_FALSE(Vp.IsOutsideSmram(0x0000800000000000ULL, 8)); // a process address, as the hosted module's records
  EXPECT_FALSE(Vp.IsOutsideSmram(Vp.SmramBase(), 1));
  EXPECT_TRUE(Vp.IsOutsideSmram(Vp.RamAddress(0), 8));
}

// What EDK II's library instances look up in the system table at load: the
// runtime-services table, the HOB list (which ends at once) and the DXE
// services table.
TEST(SmmBootProtocolsTest, SystemTableCarriesHobListAndDxeServices)
{
  vp::VirtualPlatform Vp;
  const EFI_SYSTEM_TABLE &System = Vp.Boot.System;
  EXPECT_NE(System.RuntimeServices, nullptr);
  ASSERT_EQ(System.NumberOfTableEntries, 2u);
  const EFI_GUID HobList = {0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  const EFI_GUID DxeServices = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
  ASSERT_TRUE(vp::SameGuid(System.ConfigurationTable[0].VendorGuid, HobList));
  const auto *FirstHob = static_cast<const UINT16 *>(System.ConfigurationTable[0].VendorTable);
  EXPECT_EQ(FirstHob[0], 0xFFFFu); // end of the HOB list
  EXPECT_EQ(FirstHob[1], 8u);
  EXPECT_TRUE(vp::SameGuid(System.ConfigurationTable[1].VendorGuid, DxeServices));
  EXPECT_NE(System.ConfigurationTable[1].VendorTable, nullptr);
}

} // namespace
