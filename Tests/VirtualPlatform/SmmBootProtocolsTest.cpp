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

} // namespace
