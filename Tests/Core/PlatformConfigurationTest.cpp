// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <functional>
#include <optional>
#include <string>

#include "CoreFixture.h"

namespace {

class PlatformConfigurationTest : public CoreFixture {
protected:
  bool IsSmramCopy(const EFI_DEVICE_PATH_PROTOCOL *Copy, const uint8_t *Source)
  {
    // The length fits the pool block but one byte more does not, which pins the allocation to
    // exactly 22 bytes. The pool checks come first, so a null or foreign pointer is rejected
    // before memcmp reads through it.
    return Vp.Smm.InPool(Copy, PlatformDevicePathLength) && !Vp.Smm.InPool(Copy, PlatformDevicePathLength + 1) &&
           std::memcmp(Copy, Source, PlatformDevicePathLength) == 0;
  }
};

TEST_F(PlatformConfigurationTest, TheBlockIsCopiedWholeWithItsDevicePathsInSmram)
{
  // The zero in the middle does not end the list: the 9 behind it must arrive as well.
  Vp.Policy.SetAllowedDeviceIds({7, 0, 9});
  Vp.Policy.SetPolicyIds(0x11, 0x22, 0x33);
  ASSERT_EQ(Load(), EFI_SUCCESS);

  const auto *Copy = reinterpret_cast<const uint8_t *>(&gPlatformConfig);
  const auto *Block = reinterpret_cast<const uint8_t *>(&Vp.Policy.Block);
  // The two path pointers are left out of the comparison, because the module redirects them to its
  // copies.
  constexpr size_t Paths = OFFSET_OF(PLATFORM_CONFIG, KbcTrapDevicePath);
  EXPECT_EQ(std::memcmp(Copy, Block, Paths), 0);
  // Resumes behind the second pointer, which takes 8 bytes.
  constexpr size_t AfterPaths = OFFSET_OF(PLATFORM_CONFIG, HcSmiDevicePath) + 8;
  EXPECT_EQ(std::memcmp(Copy + AfterPaths, Block + AfterPaths, sizeof(PLATFORM_CONFIG) - AfterPaths), 0);
  EXPECT_EQ(gPlatformConfig.AllowedDeviceIds[2], 9u);
  EXPECT_EQ(gPlatformConfig.PolicyIdB, 0x33u);

  EXPECT_TRUE(IsSmramCopy(gPlatformConfig.KbcTrapDevicePath, Vp.Policy.KbcTrapPath));
  EXPECT_TRUE(IsSmramCopy(gPlatformConfig.HcSmiDevicePath, Vp.Policy.HcSmiPath));
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), 2 * PlatformDevicePathLength);
}

// Exactly 22 bytes, whatever the path's own length says.
TEST_F(PlatformConfigurationTest, ALongerDevicePathIsCutToItsFirst22Bytes)
{
  uint8_t *Path = Vp.Policy.KbcTrapPath;
  // Nodes of 12, 6, 6 and 4 bytes, 28 in all. The cut at 22 falls right after the 4-byte header of
  // the third node, so the copy has no end node.
  const uint8_t Longer[] = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,
                            0x01, 0x01, 6, 0, 0, 0x1C, 0x01, 0x01, 6, 0, 0, 0x00, 0x7F, 0xFF, 4, 0};
  std::memcpy(Path, Longer, sizeof Longer);
  ASSERT_EQ(Load(), EFI_SUCCESS);

  EXPECT_TRUE(IsSmramCopy(gPlatformConfig.KbcTrapDevicePath, Path));
}

// The second copy is not even tried, though the pool would have it.
TEST_F(PlatformConfigurationTest, NoPoolForTheFirstCopyLeavesBothPathsThePolicys)
{
  // Counts from zero and fails that one allocation only, so an attempt at the second copy would
  // succeed and show as 22 outstanding bytes.
  Vp.Smm.FailOnlyAllocation = 0;
  ASSERT_EQ(Load(), EFI_SUCCESS);

  EXPECT_EQ(gPlatformConfig.KbcTrapDevicePath, Vp.Policy.Block.KbcTrapDevicePath);
  EXPECT_EQ(gPlatformConfig.HcSmiDevicePath, Vp.Policy.Block.HcSmiDevicePath);
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), 0u);
  EXPECT_NE(Installed(), nullptr);
}

TEST_F(PlatformConfigurationTest, NoPoolForTheSecondCopyLeavesOnlyThatPathThePolicys)
{
  // One allocation succeeds and later ones fail, so the first path is already in SMRAM when the
  // second falls back to the policy's pointer.
  Vp.Smm.FailAllocationAfter = 1;
  ASSERT_EQ(Load(), EFI_SUCCESS);

  EXPECT_TRUE(IsSmramCopy(gPlatformConfig.KbcTrapDevicePath, Vp.Policy.KbcTrapPath));
  EXPECT_EQ(gPlatformConfig.HcSmiDevicePath, Vp.Policy.Block.HcSmiDevicePath);
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), PlatformDevicePathLength);
}

TEST_F(PlatformConfigurationTest, TheDescriptorsFillIndexes0And1AsLegacyManaged)
{
  ASSERT_EQ(Load(), EFI_SUCCESS);

  for (unsigned i = 0; i < 2; ++i) {
    const USB_SMM_CONTROLLER_DESCRIPTOR &Descriptor = gUsbSmmCore.ControllerDescriptors[i];
    EXPECT_EQ(std::memcmp(Descriptor.Data, Vp.Policy.Descriptors[i].Data, sizeof Descriptor.Data), 0) << i;
    // The module sets this flag itself, and its reserved bytes stay zero.
    EXPECT_EQ(Descriptor.LegacyManaged, 1) << i;
    const uint8_t Zero[sizeof Descriptor.Reserved] = {};
    EXPECT_EQ(std::memcmp(Descriptor.Reserved, Zero, sizeof Zero), 0) << i; // the policy's bytes 33-47 are not taken
  }
  const USB_SMM_CONTROLLER_DESCRIPTOR Zero = {};
  // The policy supplies two descriptors, so slots 2 and 3 keep their zeros.
  EXPECT_EQ(std::memcmp(&gUsbSmmCore.ControllerDescriptors[2], &Zero, sizeof Zero), 0);
  EXPECT_EQ(std::memcmp(&gUsbSmmCore.ControllerDescriptors[3], &Zero, sizeof Zero), 0);
}

// The module still installs and serves; both reads leave their targets as
// they were, and nothing goes to the assertion service: the policy is the
// platform firmware's.
TEST_F(PlatformConfigurationTest, AMissingPolicyLeavesTheConfigurationZero)
{
  Vp.Policy.Present = false;
  ASSERT_EQ(Load(), EFI_SUCCESS);

  const PLATFORM_CONFIG Zero = {};
  EXPECT_EQ(std::memcmp(&gPlatformConfig, &Zero, sizeof Zero), 0);
  EXPECT_EQ(gUsbSmmCore.ControllerDescriptors[0].LegacyManaged, 0);
  EXPECT_EQ(gUsbSmmCore.ControllerDescriptors[1].Data[0], 0u);
  EXPECT_TRUE(Vp.Assertions().empty());
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), 0u);
  EXPECT_NE(Installed(), nullptr);
}

TEST_F(PlatformConfigurationTest, APolicyThatReturnsNoDataIsNotRead)
{
  Vp.Policy.NullConfiguration = true;
  Vp.Policy.NullDescriptors = true;
  ASSERT_EQ(Load(), EFI_SUCCESS);

  EXPECT_EQ(gPlatformConfig.KbcTrapDevicePath, nullptr);
  EXPECT_EQ(gUsbSmmCore.ControllerDescriptors[0].LegacyManaged, 0);
  EXPECT_TRUE(Vp.Assertions().empty());
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), 0u);
}

// A block that names no device path: nothing to copy for it, the other
// path is still copied.
TEST_F(PlatformConfigurationTest, ANullDevicePathIsSkippedAndTheOtherStillCopied)
{
  Vp.Policy.Block.KbcTrapDevicePath = nullptr;
  ASSERT_EQ(Load(), EFI_SUCCESS);

  EXPECT_EQ(gPlatformConfig.KbcTrapDevicePath, nullptr);
  EXPECT_TRUE(IsSmramCopy(gPlatformConfig.HcSmiDevicePath, Vp.Policy.HcSmiPath));
  EXPECT_TRUE(Vp.Assertions().empty());
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), PlatformDevicePathLength);
}

//
// "UsbPorts" and "Usb3Setting": whole-string matches, defaults for
// anything else and for every failure.
//

std::vector<uint8_t> FilledWithoutNul(const std::string &Text)
{
  // Builds the option as 16-bit characters, low byte first: "AllOff" becomes 'A', 0, 'l', 0 and so
  // on, then 'X' up to the end of the buffer. No terminator fits, so the text must not match
  // although it begins with the right word.
  std::vector<uint8_t> Bytes;
  // Half the buffer size, as each character takes two bytes.
  for (unsigned i = 0; i < SetupOptionBufferSize / 2; ++i) {
    Bytes.push_back(i < Text.size() ? Text[i] : 'X');
    Bytes.push_back(0);
  }
  return Bytes;
}

// Option names the setting to check, Arrange prepares it before the load, and Expected is the
// decoded value.
struct OptionCase {
  const char *Name;
  const char *Option;
  std::function<void(vp::VirtualSetup &)> Arrange;
  uint8_t Expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Failure messages then show the case's name instead of a dump of its bytes.
void PrintTo(const OptionCase &Case, std::ostream *Os) { *Os << Case.Name; }

class PlatformConfigurationTestSetupOption : public CoreFixture, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(PlatformConfigurationTestSetupOption, DecodesToItsValue)
{
  // The options are read during the load, so a change after it would go unseen.
  GetParam().Arrange(Vp.Setup);
  ASSERT_EQ(Load(), EFI_SUCCESS);

  // The case's option name picks the global to check, and any name but "UsbPorts" means
  // Usb3Setting.
  const uint8_t Value = std::string(GetParam().Option) == "UsbPorts" ? gSetupOptions.UsbPortsAllOff : gSetupOptions.Usb3Setting;
  EXPECT_EQ(Value, GetParam().Expected);
  // Holds for the absent and failing options too: falling back to the default is silent, unlike a
  // policy error.
  EXPECT_TRUE(Vp.Assertions().empty());
}

auto Value(const char *Option, const char *Text)
{
  // Captures the two pointers by value, because the lambda runs long after this function has
  // returned. The string literals passed in live for the whole program.
  return [=](vp::VirtualSetup &Setup) { Setup.Set(Option, Text); };
}

// clang-format off
const OptionCase OptionCases[] = {
    {"AllOff", "UsbPorts", Value("UsbPorts", "AllOff"), 1},
    {"AllOffLowerCase", "UsbPorts", Value("UsbPorts", "alloff"), 0},
    {"AllOffTrailingBlank", "UsbPorts", Value("UsbPorts", "AllOff "), 0},
    {"UsbPortsOther", "UsbPorts", Value("UsbPorts", "AllOn"), 0},
    {"UsbPortsAbsent", "UsbPorts", [](vp::VirtualSetup &) {}, 0},
    {"UsbPortsFails", "UsbPorts", [](vp::VirtualSetup &Setup) {
       // A matching value is stored first, so the expected 0 can come only from the failing read
       // and not from a missing option.
       Setup.Set("UsbPorts", "AllOff");
       Setup.Fail("UsbPorts", EFI_DEVICE_ERROR);
     }, 0},
    {"AllOffWithoutNul", "UsbPorts", [](vp::VirtualSetup &Setup) { Setup.SetRaw("UsbPorts", FilledWithoutNul("AllOff")); }, 0},
    {"AllOffTooLong", "UsbPorts", Value("UsbPorts", "AllOff                                "), 0},
    {"Enabled", "Usb3Setting", Value("Usb3Setting", "Enabled"), Usb3SettingEnabled},
    {"Auto", "Usb3Setting", Value("Usb3Setting", "Auto"), Usb3SettingAuto},
    {"EnabledLowerCase", "Usb3Setting", Value("Usb3Setting", "enabled"), Usb3SettingOther},
    {"Disabled", "Usb3Setting", Value("Usb3Setting", "Disabled"), Usb3SettingOther},
    {"Usb3SettingAbsent", "Usb3Setting", [](vp::VirtualSetup &) {}, Usb3SettingOther},
    {"Usb3SettingFails", "Usb3Setting", [](vp::VirtualSetup &Setup) {
       // The same arrangement with another error code: the stored "Enabled" must not count once
       // the read fails.
       Setup.Set("Usb3Setting", "Enabled");
       Setup.Fail("Usb3Setting", EFI_NOT_FOUND);
     }, Usb3SettingOther},
    {"EnabledWithoutNul", "Usb3Setting", [](vp::VirtualSetup &Setup) { Setup.SetRaw("Usb3Setting", FilledWithoutNul("Enabled")); }, Usb3SettingOther},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Values, PlatformConfigurationTestSetupOption, ::testing::ValuesIn(OptionCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
