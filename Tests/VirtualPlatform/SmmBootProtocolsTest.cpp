// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMM core's boot-services protocols that an image's seam reads at load:
// the SMM system table's location and the SMRAM map, which leaves exactly
// the normal RAM outside SMRAM.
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

TEST(SmmBootProtocolsTest, Access2MapLeavesOnlyNormalRamOutside)
{
  vp::VirtualPlatform Vp;
  auto *Access = Locate<EFI_SMM_ACCESS2_PROTOCOL>(Vp, vp::gVpSmmAccess2ProtocolGuid);
  ASSERT_NE(Access, nullptr);
  EFI_SMRAM_DESCRIPTOR Map[4] = {};
  UINTN Size = sizeof(EFI_SMRAM_DESCRIPTOR);
  EXPECT_EQ(Access->GetCapabilities(Access, &Size, Map), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_SMRAM_DESCRIPTOR));
  Size = sizeof Map;
  ASSERT_EQ(Access->GetCapabilities(Access, &Size, Map), EFI_SUCCESS);
  ASSERT_EQ(Size, 2 * sizeof(EFI_SMRAM_DESCRIPTOR));
  const uint64_t Ram = Vp.RamAddress(0);
  EXPECT_TRUE(SmramRangesExcludeBuffer(Map, 2, Ram, vp::VirtualPlatform::NormalRamSize));
  EXPECT_FALSE(SmramRangesExcludeBuffer(Map, 2, Ram - 1, 2));
  EXPECT_FALSE(SmramRangesExcludeBuffer(Map, 2, Ram + vp::VirtualPlatform::NormalRamSize - 1, 2));
  EXPECT_FALSE(SmramRangesExcludeBuffer(Map, 2, 0x1000, 8));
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
