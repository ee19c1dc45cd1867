// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <functional>
#include <string>

#include "CoreFixture.h"

namespace {

using Calls = std::vector<std::string>;

// Runs the module's entry point on the virtual platform and checks what it leaves behind: the
// installed protocol, the guided handlers, the order of its boot-service calls and the status it
// returns. Setup values and injected failures must be arranged before Load, since the entry point
// reads them while it runs. The parameterized suite further down changes the platform through each
// GateCase and expects the module to stay idle, and the last test covers a full buffer that still
// passes the gate.
class UsbSmmCoreEntryTest : public CoreFixture {};

TEST_F(UsbSmmCoreEntryTest, BiosBootInstallsProtocolAndGuidedHandlersStartsNothing)
{
  EXPECT_EQ(Load(), EFI_SUCCESS);

  EXPECT_EQ(Installed(), &gUsbSmmCore);
  const auto Guided = Vp.Smm.GuidedRegistrations();
  // Fatal, because the entries are indexed below; they are expected in the order of registration.
  ASSERT_EQ(Guided.size(), 2u);
  EXPECT_EQ(Guided[0].Handler, &ControllerUpdateHandler);
  EXPECT_TRUE(vp::SameGuid(Guided[0].Context, gUsbControllerUpdateGuid));
  EXPECT_EQ(Guided[1].Handler, &LegacyUsbControlHandler);
  EXPECT_TRUE(vp::SameGuid(Guided[1].Context, gLegacyUsbControlGuid));

  EXPECT_EQ(Vp.Smm.UsbCount() + Vp.Smm.SwCount() + Vp.Smm.IoTrapCount(), 0u);
  EXPECT_TRUE(TrapsOff());
  EXPECT_EQ(Vp.HostIn(0x64), 0xFF); // nothing answers for the 8042 yet
  EXPECT_EQ(gSaveState.SmmCpu, nullptr);
  // A null ControllerHandle marks a free entry: loading alone takes no controller into use.
  for (const USB_SMM_HC_ENTRY &Entry : gUsbSmmCore.HcTable) {
    EXPECT_EQ(Entry.ControllerHandle, nullptr);
  }
  EXPECT_TRUE(Vp.Assertions().empty());
  EXPECT_EQ(gBS, nullptr); // boot services end with the entry point
}

// The members the module owns are set; whatever the siblings own is left
// exactly as it was.
TEST_F(UsbSmmCoreEntryTest, InstallationSetsTheModulesMembersAndLeavesTheSiblingsParts)
{
  // A nonzero fill tells a member that was set to zero from one that was never written; over
  // zeroed memory both would look alike.
  std::memset(&gUsbSmmCore, 0x5A, sizeof gUsbSmmCore);
  USB_SMM_CORE_PROTOCOL Before;
  std::memcpy(&Before, &gUsbSmmCore, sizeof Before);

  EXPECT_EQ(Vp.RunEntryPoint(), EFI_SUCCESS);

  const USB_SMM_CORE_PROTOCOL &Core = gUsbSmmCore;
  EXPECT_EQ(Core.CurrentController, 0u);
  EXPECT_EQ(Core.ControllerPhase, 0xFFu);
  EXPECT_EQ(Core.SiblingCleared0, 0u);
  EXPECT_EQ(Core.SiblingCleared1, 0u);
  // The binding is shared: Supported is cleared here, while Start and Stop must still hold the
  // fill.
  EXPECT_EQ(Core.HcBinding.Supported, nullptr);
  EXPECT_EQ(Core.StopOtherControllers, &StopOtherControllers);
  EXPECT_EQ(Core.ConnectDevice, &ConnectDevice);
  EXPECT_EQ(Core.DisconnectDevice, &DisconnectDevice);
  EXPECT_EQ(Core.MatchPolicyIdA, &MatchPolicyIdA);
  EXPECT_EQ(Core.MatchPolicyIdB, &MatchPolicyIdB);
  EXPECT_EQ(Core.IsKnownRecordSignature, &IsKnownRecordSignature);
  const USB_SMM_HC_ENTRY Free = {};
  for (const USB_SMM_HC_ENTRY &Entry : Core.HcTable) {
    EXPECT_EQ(std::memcmp(&Entry, &Free, sizeof Free), 0);
  }

  // Finds the member's byte offset inside Core and compares the same bytes of the copy taken
  // before the entry point ran. The argument must be a member of Core itself, taken by reference;
  // a copy would give a meaningless offset.
  auto Same = [&](const auto &Member) {
    const auto Offset = reinterpret_cast<const uint8_t *>(&Member) - reinterpret_cast<const uint8_t *>(&Core);
    return std::memcmp(reinterpret_cast<const uint8_t *>(&Before) + Offset, &Member, sizeof Member) == 0;
  };
  EXPECT_TRUE(Same(Core.SiblingPrivate0));
  EXPECT_TRUE(Same(Core.HcBinding.Start));
  EXPECT_TRUE(Same(Core.HcBinding.Stop));
  EXPECT_TRUE(Same(Core.HcTransferComplete));
  EXPECT_TRUE(Same(Core.SiblingPrivate1));
  EXPECT_TRUE(Same(Core.SiblingPrivate2));
  EXPECT_TRUE(Same(Core.BusBinding));
  EXPECT_TRUE(Same(Core.PortChange));
  EXPECT_TRUE(Same(Core.ClassBinding));
  EXPECT_TRUE(Same(Core.SwSmiCallback));
  EXPECT_TRUE(Same(Core.SiblingPrivate3));
  EXPECT_TRUE(Same(Core.ControllerDescriptors[2]));
  EXPECT_TRUE(Same(Core.ControllerDescriptors[3]));
  EXPECT_TRUE(Same(Core.SiblingPrivate4));
}

TEST_F(UsbSmmCoreEntryTest, ReadsBlockThenUsb3SettingThenUsbPortsThenDescriptors)
{
  ASSERT_EQ(Load(), EFI_SUCCESS);

  // BootMode comes first, as it decides whether the rest happens at all. The protocol is located
  // again before each query rather than kept from the one before.
  EXPECT_EQ(Vp.Boot.Calls, (Calls{"locate setup", "setup BootMode", "locate policy", "policy configuration",
                                  "locate setup", "setup Usb3Setting", "locate setup", "setup UsbPorts",
                                  "locate policy", "policy controllers"}));
  ASSERT_EQ(Vp.Setup.Queries.size(), 3u);
  for (const auto &Query : Vp.Setup.Queries) {
    EXPECT_TRUE(Query.OptionsGuid) << Query.Name;
    EXPECT_EQ(Query.Flags, 0u) << Query.Name;
    // Room for 31 UTF-16 units, terminator included. The size must be the full 62 in each query,
    // not what an earlier one returned.
    EXPECT_EQ(Query.SizeIn, 62u) << Query.Name;
    EXPECT_EQ(Query.This, &Vp.Setup.Protocol) << Query.Name;
  }
}

TEST_F(UsbSmmCoreEntryTest, ReturnsTheStatusOfTheLegacyControlRegistration)
{
  Vp.Smm.FailNextRegistration = EFI_OUT_OF_RESOURCES;
  // Lets one registration through, so the refusal hits the second, the legacy control handler's.
  Vp.Smm.FailRegistrationAfter = 1;

  EXPECT_EQ(Load(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Vp.Smm.GuidedCount(), 1u);
  EXPECT_TRUE(Vp.Assertions().empty()); // the SMM core's refusal is its answer
}

// A failed update-handler registration is not reported and the entry goes on.
TEST_F(UsbSmmCoreEntryTest, AFailedFirstRegistrationLeavesTheRestToHappen)
{
  // With no count of registrations to let through, the refusal hits the first one, the update
  // handler's.
  Vp.Smm.FailNextRegistration = EFI_OUT_OF_RESOURCES;

  EXPECT_EQ(Load(), EFI_SUCCESS);
  const auto Guided = Vp.Smm.GuidedRegistrations();
  ASSERT_EQ(Guided.size(), 1u);
  EXPECT_EQ(Guided[0].Handler, &LegacyUsbControlHandler);
  EXPECT_TRUE(Vp.Assertions().empty());
  // Shows that the entry point got as far as the controller descriptors after the refusal.
  EXPECT_EQ(gUsbSmmCore.ControllerDescriptors[1].LegacyManaged, 1);
}

TEST_F(UsbSmmCoreEntryTest, BootServicesAnswerNothingOnceTheEntryPointHasReturned)
{
  ASSERT_EQ(Load(), EFI_SUCCESS);
  ASSERT_EQ(Vp.Boot.Violations, 0u);

  // Starts as a non-null pointer, so the null found below must have been written by
  // LocateProtocol.
  void *Interface = &Interface;
  EXPECT_EQ(Vp.Boot.Table.LocateProtocol(&gSetupQueryProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(Vp.Boot.Violations, 1u);
}

//
// The boot-mode gate: every way of not reading exactly "Bios" leaves the
// module idle, with EFI_SUCCESS and nothing installed, registered or held.
//

std::vector<uint8_t> Utf16(const std::string &Text, unsigned Filler = 0)
{
  // Each character becomes two bytes, low byte first, and no terminator is added. Filler is a size
  // in bytes, not characters: "Bios" with 62 gives 8 bytes of text and 27 filler characters.
  std::vector<uint8_t> Bytes;
  for (unsigned char Char : Text) {
    Bytes.push_back(Char);
    Bytes.push_back(0);
  }
  while (Bytes.size() < Filler) {
    Bytes.push_back('X');
    Bytes.push_back(0);
  }
  return Bytes;
}

struct GateCase {
  const char *Name;
  // Runs before the module is loaded and changes the one setting that should close the gate.
  std::function<void(vp::VirtualPlatform &)> Arrange;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GateCase.
void PrintTo(const GateCase &Case, std::ostream *Os) { *Os << Case.Name; }

class UsbSmmCoreEntryTestBootModeGate : public CoreFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(UsbSmmCoreEntryTestBootModeGate, LeavesTheModuleIdle)
{
  GetParam().Arrange(Vp);

  EXPECT_EQ(Load(), EFI_SUCCESS);
  EXPECT_EQ(Installed(), nullptr);
  EXPECT_EQ(Vp.Smm.GuidedCount(), 0u);
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), 0u);
  // Two calls are allowed because without a setup protocol there is only the locate. A policy
  // lookup here would mean the entry point went past the gate.
  for (const std::string &Call : Vp.Boot.Calls) {
    EXPECT_TRUE(Call == "locate setup" || Call == "setup BootMode") << Call;
  }
  EXPECT_TRUE(Vp.Assertions().empty());
}

// The cases cover a wrong value, no value and a malformed one. "Bios" with 40 blanks is 88 bytes,
// more than the 62-byte buffer holds. SetRaw stores the bytes as given, so the last two cases have
// no terminator.
const GateCase GateCases[] = {
  {"TrailingBlank", [](vp::VirtualPlatform &Vp) { Vp.Setup.Set("BootMode", "Bios "); }},
  {"LowerCase", [](vp::VirtualPlatform &Vp) { Vp.Setup.Set("BootMode", "bios"); }},
  {"UpperCase", [](vp::VirtualPlatform &Vp) { Vp.Setup.Set("BootMode", "BIOS"); }},
  {"Prefix", [](vp::VirtualPlatform &Vp) { Vp.Setup.Set("BootMode", "Bio"); }},
  {"Empty", [](vp::VirtualPlatform &Vp) { Vp.Setup.Set("BootMode", ""); }},
  {"Other", [](vp::VirtualPlatform &Vp) { Vp.Setup.Set("BootMode", "Uefi"); }},
  {"Absent", [](vp::VirtualPlatform &Vp) { Vp.Setup.Remove("BootMode"); }},
  {"QueryFails", [](vp::VirtualPlatform &Vp) { Vp.Setup.Fail("BootMode", EFI_DEVICE_ERROR); }},
  {"NoSetupProtocol", [](vp::VirtualPlatform &Vp) { Vp.Setup.Present = false; }},
  {"ValueTooLong", [](vp::VirtualPlatform &Vp) { Vp.Setup.Set("BootMode", "Bios" + std::string(40, ' ')); }},
  // 62 bytes, "Bios" then filler and no terminator: not a whole string.
  {"EmptyWithoutNul", [](vp::VirtualPlatform &Vp) { Vp.Setup.SetRaw("BootMode", {}); }},
  {"FillsTheBufferWithoutNul", [](vp::VirtualPlatform &Vp) { Vp.Setup.SetRaw("BootMode", Utf16("Bios", 62)); }},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so a new case needs such a Name.
INSTANTIATE_TEST_SUITE_P(Values, UsbSmmCoreEntryTestBootModeGate, ::testing::ValuesIn(GateCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(UsbSmmCoreEntryTest, BiosTerminatedInsideAFullBufferPassesTheGate)
{
  std::vector<uint8_t> Value = Utf16("Bios");
  // These two zero bytes are the UTF-16 terminator. After 8 bytes of text they make 10, and 52
  // bytes of filler bring the value to 62. The text must end at the terminator, whatever follows
  // it.
  Value.push_back(0);
  Value.push_back(0);
  const std::vector<uint8_t> Tail = Utf16("", 62 - Value.size());
  Value.insert(Value.end(), Tail.begin(), Tail.end());
  ASSERT_EQ(Value.size(), 62u);
  Vp.Setup.SetRaw("BootMode", Value);

  EXPECT_EQ(Load(), EFI_SUCCESS);
  EXPECT_NE(Installed(), nullptr);
}

} // namespace
