// SPDX-License-Identifier: BSD-2-Clause-Patent
// Who takes a USB device interface: HID boot keyboards and mice the legacy
// emulation, every other interface the class driver, which the allow-list
// holds back while "UsbPorts" reads "AllOff". Seen end to end: the bus
// driver enumerates, the module routes, the markers and the class driver's
// calls show the outcome.
#include "UsbDeviceFixture.h"

namespace {

// One row of a routing table: the descriptor values a device is attached with, and the exact text
// expected once it has been connected.
struct Interface {
  const char *Name;
  uint8_t Class;
  uint8_t SubClass;
  uint8_t Protocol;
  uint32_t DeviceId;
  const char *Taken; // what Taker() shows after the connect
};

class UsbRoutingFixture : public UsbDeviceFixture {
protected:
  using UsbDeviceFixture::UsbDeviceFixture;

  void AttachAll(const std::vector<Interface> &Interfaces)
  {
    unsigned Index = 0;
    for (const Interface &Device : Interfaces) {
      // Devices alternate between controllers 0 and 1, so the third in a list is on controller 0
      // again and both controllers take part.
      World.AttachDevice(Device.Name, Device.Class, Device.SubClass, Device.Protocol, Device.DeviceId, Index++ % 2);
    }
  }

  // The connect's answer, the class driver's last call, and the marker the
  // module put on the handle, if any.
  std::string Taker(const std::string &Name)
  {
    std::string Text = World.DeviceSummary(Name);
    // Both markers are looked for, whatever the device is, so a handle that wrongly carried the
    // two would fail the comparison too.
    if (Marker(Name, gEfiSimpleTextInProtocolGuid) != nullptr) {
      Text += " keyboard";
    }
    if (Marker(Name, gEfiSimplePointerProtocolGuid) != nullptr) {
      Text += " mouse";
    }
    return Text;
  }
};

class DeviceRoutingTest : public UsbRoutingFixture {};

TEST_F(DeviceRoutingTest, EveryInterfaceGoesToItsTakerAndBackToItAtDisconnect)
{
  // Only class 3, subclass 1 with protocol 1 or 2 goes to the legacy side. The other rows miss
  // that by one field, such as 3/0/1 or 0xFF/1/1, apart from the plain storage device.
  const std::vector<Interface> Interfaces = {
    {"kbd", 3, 1, 1, 0, "connect=EFI_SUCCESS class=none keyboard"},
    {"mouse", 3, 1, 2, 0, "connect=EFI_SUCCESS class=none mouse"},
    {"hid-kbd-no-boot", 3, 0, 1, 0, "connect=EFI_SUCCESS class=started"},
    {"hid-boot-none", 3, 1, 0, 0, "connect=EFI_SUCCESS class=started"},
    {"hid-boot-3", 3, 1, 3, 0, "connect=EFI_SUCCESS class=started"},
    {"hid-mouse-no-boot", 3, 0, 2, 0, "connect=EFI_SUCCESS class=started"},
    {"storage", 8, 6, 0x50, 0x1234, "connect=EFI_SUCCESS class=started"},
    {"kbd-lookalike", 0xFF, 1, 1, 0, "connect=EFI_SUCCESS class=started"},
  };
  AttachAll(Interfaces);
  // The devices are already attached, so they are connected in the course of the start.
  ASSERT_EQ(Start(), EFI_SUCCESS);
  for (const Interface &Device : Interfaces) {
    EXPECT_EQ(Taker(Device.Name), Device.Taken) << Device.Name;
  }
  for (const auto &Call : World.Class().Calls()) {
    // The class driver is called with a null This, unlike the host-controller and bus drivers,
    // which get their own binding.
    EXPECT_EQ(Call.This, nullptr);
  }

  for (const Interface &Device : Interfaces) {
    World.Detach(Device.Name);
    // The taker is read from the expected text, so the table stays the one place that says who
    // owns a device.
    const bool Legacy = std::string(Device.Taken).find("class=none") != std::string::npos;
    EXPECT_EQ(Disconnected(Device.Name), "EFI_SUCCESS") << Device.Name;
    // The summary keeps the connect's answer after the device is gone; only the class driver's
    // part moves on, from started to stopped.
    EXPECT_EQ(World.DeviceSummary(Device.Name), std::string("connect=EFI_SUCCESS class=") + (Legacy ? "none" : "stopped"))
      << Device.Name;
    EXPECT_EQ(Marker(Device.Name, gEfiSimpleTextInProtocolGuid), nullptr);
    EXPECT_EQ(Marker(Device.Name, gEfiSimplePointerProtocolGuid), nullptr);
  }
  // No stop command was sent, so the devices' memory has to be given back by the disconnects
  // themselves.
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  EXPECT_TRUE(Asserts().empty());
}

// A class driver that has not filled its members gets no call; its devices
// are refused both ways.
TEST_F(DeviceRoutingTest, UnfilledClassDriverMembersAreNeverCalled)
{
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EFI_DRIVER_BINDING_PROTOCOL &Class = gUsbSmmCore.ClassBinding;
  // Supported is still filled, so it is asked and recorded, but its acceptance cannot lead to a
  // start and the connect is refused.
  Class.Start = nullptr;
  World.AttachDevice("no-start", 8, 6, 0x50);
  EXPECT_EQ(World.DeviceSummary("no-start"), "connect=EFI_UNSUPPORTED class=supported");

  Class.Supported = nullptr;
  Class.Stop = nullptr;
  World.AttachDevice("none", 8, 6, 0x50);
  EXPECT_EQ(World.DeviceSummary("none"), "connect=EFI_UNSUPPORTED class=none");
  for (const char *Name : {"no-start", "none"}) {
    World.Detach(Name);
    // Stop was cleared before either device is detached, so both disconnects are refused,
    // including that of the device whose Supported had been called.
    EXPECT_EQ(Disconnected(Name), "EFI_UNSUPPORTED") << Name;
  }
  // The single call is the Supported for "no-start"; the later connect and both disconnects add
  // none.
  EXPECT_EQ(World.Class().Calls().size(), 1u);

  World.AttachKeyboard("k"); // the legacy side needs no class driver
  EXPECT_EQ(Connected("k"), "EFI_SUCCESS");
}

TEST_F(DeviceRoutingTest, TheServicesRefuseANullRecord)
{
  EXPECT_EQ(gUsbSmmCore.ConnectDevice(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gUsbSmmCore.DisconnectDevice(nullptr), EFI_INVALID_PARAMETER);
}

// ---- The allow-list --------------------------------------------------------

struct AllowListCase {
  const char *Name;
  bool AllOff; // "UsbPorts" reads "AllOff"
  // The list ends at its first 0 or after ten entries. {7, 0, 9} therefore admits 7 but not 9, and
  // ten non-zero ids need no terminator. A device with id 0 matches nothing, even on an empty
  // list.
  std::vector<uint32_t> AllowedIds;
  EFI_STATUS Supported; // the class driver's answer to Supported
  std::vector<Interface> Devices;
};

// Lets googletest print a failing case by its name.
std::ostream &operator<<(std::ostream &Out, const AllowListCase &Case) { return Out << Case.Name; }

class DeviceRoutingTestAllowList : public UsbRoutingFixture, public ::testing::WithParamInterface<AllowListCase> {
protected:
  DeviceRoutingTestAllowList()
    : UsbRoutingFixture([](vp::VirtualPlatform &Vp) {
        if (GetParam().AllOff) {
          Vp.Setup.Set("UsbPorts", "AllOff");
        }
        Vp.Policy.SetAllowedDeviceIds(GetParam().AllowedIds);
      })
  {
  }
};

// A warning has the top bit clear, so it is not an error. The class driver's Supported accepts
// with it, whereas a controller's Supported answering 1 is a refusal.
constexpr EFI_STATUS WarnUnknownGlyph = 1;

// With id 0 these could never be on the list, so their connecting while it is in force shows that
// the legacy side does not consult it.
const std::vector<Interface> KeyboardAndMouseWithId0 = {
  {"kbd", 3, 1, 1, 0, "connect=EFI_SUCCESS class=none keyboard"},
  {"mouse", 3, 1, 2, 0, "connect=EFI_SUCCESS class=none mouse"},
};

std::vector<Interface> With(std::vector<Interface> Devices, const std::vector<Interface> &More)
{
  // Devices is a copy, so the shared keyboard and mouse rows stay unchanged for the next case.
  Devices.insert(Devices.end(), More.begin(), More.end());
  return Devices;
}

// clang-format off
const AllowListCase AllowListCases[] = {
  {"AllOffListEndsAtItsFirstZero", true, {7, 0, 9}, EFI_SUCCESS,
   With(KeyboardAndMouseWithId0,
        {{"id7", 8, 6, 0x50, 7, "connect=EFI_SUCCESS class=started"},
         {"id9", 8, 6, 0x50, 9, "connect=EFI_UNSUPPORTED class=supported"},
         {"id0", 8, 6, 0x50, 0, "connect=EFI_UNSUPPORTED class=supported"}})},
  {"AllOffTenEntriesAllCount", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, EFI_SUCCESS,
   {{"id10", 8, 6, 0x50, 10, "connect=EFI_SUCCESS class=started"},
    {"id11", 8, 6, 0x50, 11, "connect=EFI_UNSUPPORTED class=supported"},
    {"id0", 8, 6, 0x50, 0, "connect=EFI_UNSUPPORTED class=supported"}}},
  {"AllOffEmptyListAdmitsNoDevice", true, {}, EFI_SUCCESS,
   With(KeyboardAndMouseWithId0, {{"id0", 8, 6, 0x50, 0, "connect=EFI_UNSUPPORTED class=supported"}})},
  {"PortsOnTheListIsNotRead", false, {}, EFI_SUCCESS,
   {{"id0", 8, 6, 0x50, 0, "connect=EFI_SUCCESS class=started"},
    {"id5", 8, 6, 0x50, 5, "connect=EFI_SUCCESS class=started"}}},
  {"SupportedRefusalComesBeforeTheList", true, {7}, EFI_DEVICE_ERROR,
   {{"id7", 8, 6, 0x50, 7, "connect=EFI_DEVICE_ERROR class=supported"},
    {"id9", 8, 6, 0x50, 9, "connect=EFI_DEVICE_ERROR class=supported"}}},
  {"SupportedWarningIsAcceptance", true, {7}, WarnUnknownGlyph,
   {{"id7", 8, 6, 0x50, 7, "connect=EFI_SUCCESS class=started"},
    {"id9", 8, 6, 0x50, 9, "connect=EFI_UNSUPPORTED class=supported"}}},
};
// clang-format on

TEST_P(DeviceRoutingTestAllowList, DecidesWhichClassDevicesStartAndStopsEachAtDisconnect)
{
  // Set before the start, because the class driver is asked about the attached devices during it.
  World.Class().SupportedStatus = GetParam().Supported;
  AttachAll(GetParam().Devices);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  for (const Interface &Device : GetParam().Devices) {
    EXPECT_EQ(Taker(Device.Name), Device.Taken) << Device.Name;
  }
  for (const Interface &Device : GetParam().Devices) {
    World.Detach(Device.Name);
    // Class alone is enough here, since the only HID rows in these cases are the boot keyboard and
    // mouse.
    const bool Legacy = Device.Class == 3;
    // Refused devices are expected to end as stopped too: id 9 under {7, 0, 9} was never started,
    // yet its disconnect still reaches the class driver's Stop.
    EXPECT_EQ(World.Class().LastCall(HandleOf(Device.Name)),
              Legacy ? vp::ClassDriverStandIn::State::None : vp::ClassDriverStandIn::State::Stopped)
      << Device.Name;
  }
  EXPECT_EQ(SmramHeld(), LoadedSmram);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceRoutingTestAllowList, ::testing::ValuesIn(AllowListCases), ByCaseName());

} // namespace
