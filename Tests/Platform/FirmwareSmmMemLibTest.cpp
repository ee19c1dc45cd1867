// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware build's SMRAM check: the map read once through
// EFI_SMM_ACCESS2_PROTOCOL into a fixed table, and a check that fails closed
// whenever that map is missing, empty or larger than the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FirmwareSeam.h"
#include "Platform/ServicesTables.h"
#include "Platform/SmmMemLib.h"
#include "UsbSmmUefi/SmmAccess.h"

extern "C" {
EFI_SMM_SYSTEM_TABLE2 *gSmst = nullptr;
EFI_BOOT_SERVICES *gBS = nullptr;
}

namespace {

// What the platform answers, set by each test.
struct FakePlatform {
  bool HasSmmAccess = true;
  std::vector<EFI_SMRAM_DESCRIPTOR> Map;
  bool ClaimSuccessWithLargerSize = false; // a platform that overstates what it wrote
  UINTN SizeOffered = 0;
  std::string DebugText;
};

FakePlatform gFake;

EFI_STATUS EFIAPI FakeGetCapabilities(CONST EFI_SMM_ACCESS2_PROTOCOL *, UINTN *SmramMapSize,
                                      EFI_SMRAM_DESCRIPTOR *SmramMap)
{
  gFake.SizeOffered = *SmramMapSize;
  const UINTN Needed = gFake.Map.size() * sizeof(EFI_SMRAM_DESCRIPTOR);
  if (gFake.ClaimSuccessWithLargerSize) {
    *SmramMapSize = Needed;
    return EFI_SUCCESS;
  }
  if (*SmramMapSize < Needed) {
    *SmramMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Needed != 0) {
    std::memcpy(SmramMap, gFake.Map.data(), Needed);
  }
  *SmramMapSize = Needed;
  return EFI_SUCCESS;
}

EFI_SMM_ACCESS2_PROTOCOL gSmmAccess = {nullptr, nullptr, nullptr, FakeGetCapabilities, FALSE, FALSE};

EFI_STATUS EFIAPI FakeLocateProtocol(EFI_GUID *Protocol, VOID *, VOID **Interface)
{
  const EFI_GUID Access2 = EFI_SMM_ACCESS2_PROTOCOL_GUID;
  if (!gFake.HasSmmAccess || std::memcmp(Protocol, &Access2, sizeof Access2) != 0) {
    return EFI_NOT_FOUND;
  }
  *Interface = &gSmmAccess;
  return EFI_SUCCESS;
}

class FirmwareSmmMemLibTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    gFake = FakePlatform{};
    BootServices = EFI_BOOT_SERVICES{};
    BootServices.LocateProtocol = FakeLocateProtocol;
    gBS = &BootServices;
  }
  void TearDown() override { gBS = nullptr; }

  static std::vector<EFI_SMRAM_DESCRIPTOR> Ranges(size_t Count)
  {
    std::vector<EFI_SMRAM_DESCRIPTOR> Map;
    for (size_t Index = 0; Index < Count; ++Index) {
      const uint64_t Start = 0x100000 * (Index + 1);
      Map.push_back({Start, Start, 0x1000, 0});
    }
    return Map;
  }

  static bool Outside(uint64_t Buffer, uint64_t Length) { return SmmIsBufferOutsideSmmValid(Buffer, Length) != FALSE; }

  EFI_BOOT_SERVICES BootServices{};
};

TEST_F(FirmwareSmmMemLibTest, ReadMapDecidesBuffers)
{
  gFake.Map = Ranges(2);
  ASSERT_EQ(FirmwareSmramMapRead(), EFI_SUCCESS);
  EXPECT_EQ(gFake.SizeOffered, 16 * sizeof(EFI_SMRAM_DESCRIPTOR));
  EXPECT_TRUE(Outside(0x1000, 0x1000));
  EXPECT_FALSE(Outside(0x100800, 0x10));
  EXPECT_FALSE(Outside(0x1FF000, 0x1001)); // reaches the second range
  EXPECT_TRUE(Outside(0x201000, 0x1000));
  EXPECT_TRUE(gFake.DebugText.empty());
}

TEST_F(FirmwareSmmMemLibTest, FullTableStillFits)
{
  gFake.Map = Ranges(16);
  ASSERT_EQ(FirmwareSmramMapRead(), EFI_SUCCESS);
  EXPECT_FALSE(Outside(0x1000000, 1)); // the sixteenth range
  EXPECT_TRUE(Outside(0x1001000, 1));
}

struct BadMapCase {
  const char *Name;
  bool HasSmmAccess;
  size_t RangeCount;
  bool ClaimSuccessWithLargerSize;
  EFI_STATUS Status;
};

const BadMapCase BadMaps[] = {
  {"NoSmmAccessProtocol", false, 2, false, EFI_NOT_FOUND},
  {"EmptyMap", true, 0, false, EFI_NOT_FOUND},
  {"SeventeenRanges", true, 17, false, EFI_BUFFER_TOO_SMALL},
  {"SizeBeyondTableClaimedAsSuccess", true, 17, true, EFI_BUFFER_TOO_SMALL},
};

// Every failed read leaves every buffer refused, also after an earlier read
// had succeeded, and says why on the debug port.
TEST_F(FirmwareSmmMemLibTest, BadMapRefusesEveryBuffer)
{
  for (const BadMapCase &Case : BadMaps) {
    gFake = FakePlatform{};
    gFake.Map = Ranges(1);
    ASSERT_EQ(FirmwareSmramMapRead(), EFI_SUCCESS) << Case.Name;
    ASSERT_TRUE(Outside(0x1000, 0x10)) << Case.Name;

    gFake.HasSmmAccess = Case.HasSmmAccess;
    gFake.Map = Ranges(Case.RangeCount);
    gFake.ClaimSuccessWithLargerSize = Case.ClaimSuccessWithLargerSize;
    EXPECT_EQ(FirmwareSmramMapRead(), Case.Status) << Case.Name;
    EXPECT_FALSE(Outside(0x1000, 0x10)) << Case.Name;
    EXPECT_NE(gFake.DebugText.find("not loaded\n"), std::string::npos) << Case.Name;
  }
}

} // namespace

// The seam's debug output, collected for the checks above.
VOID FirmwareDebugWrite(IN CONST CHAR8 *Text, IN UINTN Length)
{
  gFake.DebugText.append(Text, Length);
}

VOID FirmwareDebugMessage(IN CONST CHAR8 *Text)
{
  FirmwareDebugWrite(Text, std::strlen(Text));
}
