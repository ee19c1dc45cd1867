// SPDX-License-Identifier: BSD-2-Clause-Patent
// Keyboards and mice that do not behave: odd descriptors, reports of any
// length from 0 to 64 bytes, every completion failing, connects failing at
// the allocation and at the marker, a keyboard pulled out while its key
// repeats. Nothing crashes, no record or report buffer is overrun, a
// refused device leaves nothing behind, and every disconnect gives its
// SMRAM back.
#include <optional>

#include "UsbDeviceFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The parameter that lets one test body run for both devices; the helpers below pick the device
// class, record size and expected bytes from it.
enum class Kind {
  Keyboard,
  Mouse
};
// Must match the names that Attach gives the devices, as World and the bench look a device up by
// this name.
const char *NameOf(Kind Device) { return Device == Kind::Keyboard ? "k" : "m"; }
std::ostream &operator<<(std::ostream &Out, Kind Device) { return Out << (Device == Kind::Keyboard ? "keyboard" : "mouse"); }

class UsbBadInputFixture : public UsbDeviceFixture {
protected:
  void Attach(Kind Device, vp::UsbDeviceConfig Config, unsigned Hc = 0)
  {
    if (Device == Kind::Keyboard) {
      World.Attach(std::make_unique<vp::HidKeyboard>("k", std::move(Config)), Hc);
    } else {
      World.Attach(std::make_unique<vp::HidMouse>("m", std::move(Config)), Hc);
    }
  }
  static vp::UsbDeviceConfig BootConfig(Kind Device)
  {
    return Device == Kind::Keyboard ? vp::HidKeyboard::BootConfig() : vp::HidMouse::BootConfig();
  }
  // The SMRAM that one connected device holds on top of LoadedSmram.
  size_t RecordSize(Kind Device) const
  {
    return Device == Kind::Keyboard ? sizeof(LegacyKeyboardDevice) : sizeof(LegacyMouseDevice);
  }
  // One ordinary report, and what the host reads of it.
  bool Press(Kind Device) { return Device == Kind::Keyboard ? World.Keys("k", 0, {0x04}) : World.Mouse("m", 4, 0, 1); }
  // Usage 0x04 gives make code 0x1E. The mouse packet starts with 0x09, the always-set bit 3 plus
  // the left button in bit 0; the X movement of 4 arrives halved as 2, and Y stays 0.
  static Bytes Pressed(Kind Device) { return Device == Kind::Keyboard ? Bytes{0x1E} : Bytes{0x09, 0x02, 0x00}; }
};

// ---- Odd descriptors -------------------------------------------------------

struct ShapeCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only characters
  // that googletest accepts there.
  const char *Name;
  std::vector<vp::UsbEndpoint> Endpoints;
  // A count the device claims in place of the number of endpoints it has, such as 255 with a
  // single one.
  std::optional<uint8_t> DeclaredEndpoints;
  // Index into Endpoints, not an endpoint address: 0 makes the descriptor of the first entry
  // unreadable.
  std::optional<unsigned> UnreadableEndpoint;
  // What connect must return. EFI_SUCCESS also selects the checks for a working device; every
  // other value selects those for one that left nothing behind.
  EFI_STATUS Status;
  uint8_t Endpoint; // the transfer started, when connected
  // The low byte of the endpoint's maximum packet size: 0xFFFF asks for 0xFF bytes, while 0x100
  // gives 0 and the connect is refused.
  size_t DataLength;
  size_t PollingInterval;
};

constexpr uint8_t Bulk = USB_ENDPOINT_BULK;
constexpr uint8_t Interrupt = USB_ENDPOINT_INTERRUPT;

// 254 bulk endpoints and one interrupt endpoint make 255, the most an 8-bit count can express. The
// usable one is at index 254, so a search that ends early or wraps its index misses it.
std::vector<vp::UsbEndpoint> ManyBulkThenInterrupt()
{
  std::vector<vp::UsbEndpoint> Endpoints(254, vp::UsbEndpoint{0x02, Bulk, 64, 0});
  Endpoints.push_back({0x81, Interrupt, 8, 10});
  return Endpoints;
}

// clang-format off
const ShapeCase ShapeCases[] = {
  {"NoEndpoints", {}, {}, {}, EFI_UNSUPPORTED, 0, 0, 0},
  {"OnlyBulkEndpoints", {{0x82, Bulk, 64, 0}, {0x02, Bulk, 64, 0}}, {}, {}, EFI_UNSUPPORTED, 0, 0, 0},
  {"Declares255HasNone", {}, 255, {}, EFI_UNSUPPORTED, 0, 0, 0},
  {"Declares255HasOne", {{0x81, Interrupt, 8, 10}}, 255, {}, EFI_SUCCESS, 0x81, 8, 10},
  {"Declares0HasOne", {{0x81, Interrupt, 8, 10}}, 0, {}, EFI_UNSUPPORTED, 0, 0, 0},
  {"InterruptAfter254Bulk", ManyBulkThenInterrupt(), {}, {}, EFI_SUCCESS, 0x81, 8, 10},
  {"BulkFirst", {{0x82, Bulk, 64, 0}, {0x81, Interrupt, 8, 10}}, {}, {}, EFI_SUCCESS, 0x81, 8, 10},
  {"UnreadableFirstIsSkipped", {{0x03, Interrupt, 8, 1}, {0x81, Interrupt, 8, 10}}, {}, 0, EFI_SUCCESS, 0x81, 8, 10},
  {"InterruptOutFirstIsTakenAndRefused", {{0x01, Interrupt, 8, 10}, {0x81, Interrupt, 8, 10}}, {}, {},
   EFI_INVALID_PARAMETER, 0, 0, 0},
  {"MaxPacket0", {{0x81, Interrupt, 0, 10}}, {}, {}, EFI_INVALID_PARAMETER, 0, 0, 0},
  {"MaxPacket0x100HasLowByte0", {{0x81, Interrupt, 0x100, 10}}, {}, {}, EFI_INVALID_PARAMETER, 0, 0, 0},
  {"MaxPacketFFFF", {{0x81, Interrupt, 0xFFFF, 10}}, {}, {}, EFI_SUCCESS, 0x81, 0xFF, 10},
  {"Interval0", {{0x81, Interrupt, 8, 0}}, {}, {}, EFI_INVALID_PARAMETER, 0, 0, 0},
  {"Interval255", {{0x81, Interrupt, 8, 255}}, {}, {}, EFI_SUCCESS, 0x81, 8, 255},
};
// clang-format on

std::ostream &operator<<(std::ostream &Out, const ShapeCase &Case) { return Out << Case.Name; }

using ShapeParam = std::tuple<Kind, ShapeCase>;

class LegacyKeyboardMouseBadInputTestDescriptors : public UsbBadInputFixture, public ::testing::WithParamInterface<ShapeParam> {};

// A shape is either taken, with exactly one transfer started and a report reaching the host, or
// refused, with no marker and no SMRAM left. Both outcomes then go through the same detach.
TEST_P(LegacyKeyboardMouseBadInputTestDescriptors, ConnectTakesTheFirstInterruptEndpointOrLeavesNothingBehind)
{
  const auto &[Device, Case] = GetParam();
  const std::string Name = NameOf(Device);
  vp::UsbDeviceConfig Config = BootConfig(Device);
  Config.Endpoints = Case.Endpoints;
  Config.DeclaredEndpoints = Case.DeclaredEndpoints;
  Attach(Device, Config);
  // The failure is set on the device object, so it has to come after Attach, and before Start,
  // which reads the descriptors while connecting.
  if (Case.UnreadableEndpoint) {
    World.Device(Name).FailEndpointDescriptor(*Case.UnreadableEndpoint);
  }
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EnableMouse();

  EXPECT_EQ(Connected(Name), vp::EfiStatusName(Case.Status));
  const std::vector<vp::TransferCall> Calls = TransferCalls(false);
  const bool Taken = Case.Status == EFI_SUCCESS;
  EXPECT_EQ(World.Hc().ActiveTransfers(0, World.Device(Name).Address(), Case.Endpoint), Taken ? 1u : 0u);
  if (Taken) {
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Endpoint, Case.Endpoint);
    EXPECT_EQ(Calls[0].DataLength, Case.DataLength);
    EXPECT_EQ(Calls[0].PollingInterval, Case.PollingInterval);
    ASSERT_TRUE(Press(Device));
    EXPECT_EQ(Drain(), Pressed(Device));
  } else {
    // Both marker GUIDs are looked up whatever the device kind, so a marker of the wrong kind
    // would be noticed too.
    EXPECT_EQ(Marker(Name, gEfiSimpleTextInProtocolGuid), nullptr);
    EXPECT_EQ(Marker(Name, gEfiSimplePointerProtocolGuid), nullptr);
    EXPECT_EQ(SmramHeld(), LoadedSmram);
  }

  World.Detach(Name);
  // Disconnect finds a device by its marker. A refused device has none, so the answer is
  // EFI_NOT_FOUND and there is no record to free.
  EXPECT_EQ(Disconnected(Name), Taken ? "EFI_SUCCESS" : "EFI_NOT_FOUND");
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, LegacyKeyboardMouseBadInputTestDescriptors,
                         ::testing::Combine(::testing::Values(Kind::Keyboard, Kind::Mouse), ::testing::ValuesIn(ShapeCases)),
                         [](const auto &Info) {
                           // Joins kind and shape, as in KeyboardMaxPacket0, because the same
                           // shape name occurs once for each kind and test names must differ.
                           return std::string(std::get<0>(Info.param) == Kind::Keyboard ? "Keyboard" : "Mouse") +
                                  std::get<1>(Info.param).Name;
                         });

// ---- Reports and completions -----------------------------------------------

class LegacyKeyboardMouseBadInputTestReports : public UsbBadInputFixture, public ::testing::WithParamInterface<Kind> {};

// Every length from 0 to 64 bytes: one boot report is taken, the rest is
// never written anywhere, and a report shorter than the boot format (8 bytes
// keyboard, 3 mouse) is ignored. A keyboard keeps the boot bytes of what
// came as its previous report, a mouse sends one packet per report taken.
TEST_P(LegacyKeyboardMouseBadInputTestReports, ReportsOfEveryLengthUpTo64Bytes)
{
  const Kind Device = GetParam();
  const std::string Name = NameOf(Device);
  vp::UsbDeviceConfig Config = BootConfig(Device);
  Config.Endpoints[0].MaxPacketSize = 64;
  Attach(Device, Config);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EnableMouse();
  const uint64_t Connected = SmramHeld();

  for (size_t Length = 0; Length <= 64; ++Length) {
    Bytes Report(Length);
    for (size_t Index = 0; Index < Length; ++Index) {
      Report[Index] = static_cast<uint8_t>(Index == 0 ? 0 : 0x04 + (Index * 7 + Length) % 0x60); // never rollover
    }
    const Bytes Previous(gLegacyReports.PreviousReport, gLegacyReports.PreviousReport + 8);
    LegacyKeyboardDevice *Before = KeyboardRecord(Name);
    const Bytes KeptBefore = Before != nullptr ? Bytes(Before->LastReport, Before->LastReport + 8) : Bytes{};
    ASSERT_TRUE(World.Report(Name, Report));
    const Bytes Read = Drain();
    if (Device == Kind::Mouse) {
      EXPECT_EQ(Read.size(), Length < 3 ? 0u : 3u) << Length;
      EXPECT_EQ(Bytes(gLegacyReports.PreviousReport, gLegacyReports.PreviousReport + 8), Previous)
        << "a mouse report fills CurrentReport alone, " << Length;
      LegacyMouseDevice *Mouse = MouseRecord(Name);
      ASSERT_NE(Mouse, nullptr);
      EXPECT_EQ(Mouse->Signature, LEGACY_MOUSE_SIGNATURE);
      EXPECT_EQ(Mouse->PointerMarker, 0u);
    } else {
      LegacyKeyboardDevice *Keyboard = KeyboardRecord(Name);
      ASSERT_NE(Keyboard, nullptr);
      const Bytes Kept = Length < 8 ? KeptBefore : Bytes(Report.begin(), Report.begin() + 8);
      EXPECT_EQ(Bytes(Keyboard->LastReport, Keyboard->LastReport + 8), Kept) << Length;
      EXPECT_EQ(Keyboard->Signature, LEGACY_KEYBOARD_SIGNATURE);
      EXPECT_EQ(Keyboard->TextInMarker, 0u);
      EXPECT_EQ(Keyboard->UsbIo, &World.Bus().Record(World.Device(Name))->UsbIo);
    }
  }
  EXPECT_EQ(SmramHeld(), Connected);
  World.Detach(Name);
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  EXPECT_TRUE(Asserts().empty());
}

// Every completion fails, stalls and other errors in turn: each is
// recovered from, no transfer is left twice, and the first good report
// after them comes through.
TEST_P(LegacyKeyboardMouseBadInputTestReports, EveryCompletionFailing)
{
  const Kind Device = GetParam();
  const std::string Name = NameOf(Device);
  Attach(Device, BootConfig(Device));
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EnableMouse();
  // Requests sent while connecting are already in this count, so the later difference is recovery
  // traffic alone.
  const size_t Sent = World.Device(Name).Requests().size();

  for (unsigned Round = 0; Round < 12; ++Round) {
    // Set again before each report, one failure per round. Even rounds stall and odd rounds fail
    // otherwise, which makes 6 stalls in 12 rounds and hence the 6 requests expected below.
    World.Fail(Name, Round % 2 == 0 ? vp::UsbWorld::FailKind::Stall : vp::UsbWorld::FailKind::Error);
    // Each round presses a different key, 0x04 to 0x0F, so any report that slipped through would
    // leave bytes for the Drain below.
    ASSERT_TRUE(Device == Kind::Keyboard ? World.Keys(Name, 0, {static_cast<uint8_t>(0x04 + Round)})
                                         : World.Mouse(Name, 8, 8, 0));
  }
  EXPECT_EQ(Drain(), Bytes{});
  EXPECT_EQ(World.Device(Name).Requests().size(), Sent + 6) << "one CLEAR_FEATURE per stall";
  // Exactly one: zero would mean the device went silent after an error, and more would mean a
  // restart without cancelling the old transfer.
  EXPECT_EQ(World.Hc().ActiveTransfers(0, World.Device(Name).Address(), 0x81), 1u);
  // Key 0x04 was already pressed in round 0, but that report was lost. It still counts as newly
  // pressed here and gives its make code.
  ASSERT_TRUE(Device == Kind::Keyboard ? World.Keys(Name, 0, {0x04}) : World.Mouse(Name, 4, 0, 1));
  EXPECT_EQ(Drain(), Pressed(Device));
  EXPECT_EQ(SmramHeld(), LoadedSmram + RecordSize(Device));
  EXPECT_EQ(World.Storm(), "no");
}

// A record that cannot be allocated: nothing is sent, nothing remains but
// the presence bit.
TEST_P(LegacyKeyboardMouseBadInputTestReports, AllocationFailureAtConnect)
{
  const Kind Device = GetParam();
  const std::string Name = NameOf(Device);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  // Cleared after Start, so the bit found below can only have been set by this connect.
  gKbc.KbcDevicePresent = 0;
  // Requests are numbered from 0, so the count so far is the number of the next one. Start has
  // made its own allocations by now, and the next request is the device record.
  Vp.Smm.FailOnlyAllocation = static_cast<int>(Vp.Smm.AllocationRequests);
  Attach(Device, BootConfig(Device));
  EXPECT_EQ(Connected(Name), "EFI_OUT_OF_RESOURCES");
  EXPECT_EQ(gKbc.KbcDevicePresent, Device == Kind::Keyboard ? KbcKeyboardConnected : KbcMouseConnected);
  EXPECT_TRUE(World.Device(Name).Requests().empty());
  EXPECT_TRUE(TransferCalls(false).empty());
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  World.Detach(Name);
  EXPECT_EQ(Disconnected(Name), "EFI_NOT_FOUND");
}

INSTANTIATE_TEST_SUITE_P(Devices, LegacyKeyboardMouseBadInputTestReports, ::testing::Values(Kind::Keyboard, Kind::Mouse),
                         [](const auto &Info) { return std::string(Info.param == Kind::Keyboard ? "Keyboard" : "Mouse"); });

// ---- A marker that is not ours ---------------------------------------------

// The device's handle already carries something under the marker's GUID,
// put there just before the module's connect runs: the installation of the
// marker fails. The stranger is no record of ours, and is never used as one.
struct Stranger {
  // Whole records serve as storage, so that stepping back from the marker to the start of a record
  // stays inside memory the test owns and can check for changes.
  LegacyKeyboardDevice Keyboard;
  LegacyMouseDevice Mouse;
  EFI_GUID *Guid;
  // Points at the marker member inside one of the two records, just where a genuine marker would
  // point.
  void *Interface;
};
// Global because the connect hook is a plain function whose only argument is the device; the
// fixture fills it in for the hook to read.
Stranger TheStranger;
vp::VirtualPlatform *StrangerPlatform = nullptr;

// Stands in for ConnectDevice for one device. The foreign interface must be on the handle before
// the real connect runs, since a GUID already present there is what makes the marker's
// installation fail.
EFI_STATUS EFIAPI ConnectAfterAStrangerTookTheMarker(USB_SMM_DEVICE *Device)
{
  // Put back first, so that the keyboard attached later in the test connects in the ordinary way.
  gUsbSmmCore.ConnectDevice = ConnectDevice; // this device only
  StrangerPlatform->Smm.Install(&Device->DeviceHandle, TheStranger.Guid, TheStranger.Interface);
  return ConnectDevice(Device);
}

class LegacyKeyboardMouseBadInputTestMarker : public UsbBadInputFixture, public ::testing::WithParamInterface<Kind> {
protected:
  // The fill pattern is no valid signature, and it lets StillFilled detect any later write. Only
  // the record of the tested kind is offered through Interface; both are filled and checked.
  LegacyKeyboardMouseBadInputTestMarker()
  {
    Fill(TheStranger.Keyboard);
    Fill(TheStranger.Mouse);
    StrangerPlatform = &Vp;
    const bool Keyboard = GetParam() == Kind::Keyboard;
    TheStranger.Guid = Keyboard ? &gEfiSimpleTextInProtocolGuid : &gEfiSimplePointerProtocolGuid;
    TheStranger.Interface = Keyboard ? static_cast<void *>(&TheStranger.Keyboard.TextInMarker)
                                     : &TheStranger.Mouse.PointerMarker;
  }
  // Vp is destroyed with the fixture, so the global pointer must not outlive it.
  ~LegacyKeyboardMouseBadInputTestMarker() override { StrangerPlatform = nullptr; }
};

TEST_P(LegacyKeyboardMouseBadInputTestMarker, ConnectFailsAndTheStrangerIsNeverTakenForARecord)
{
  const Kind Device = GetParam();
  const std::string Name = NameOf(Device);
  SetKeyboardFlags(0x20);
  SetEquipmentWord(0x0000);
  Out(0xA1, 0xFF);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  gUsbSmmCore.ConnectDevice = ConnectAfterAStrangerTookTheMarker;
  Attach(Device, BootConfig(Device));

  EXPECT_EQ(Connected(Name), "EFI_INVALID_PARAMETER");
  const std::vector<vp::TransferCall> Calls = TransferCalls(false);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_TRUE(Calls[0].IsNewTransfer);
  EXPECT_FALSE(Calls[1].IsNewTransfer) << "the transfer is cancelled again";
  EXPECT_EQ(World.Hc().ActiveTransfers(0, World.Device(Name).Address(), 0x81), 0u);
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  EXPECT_EQ(EquipmentWord(), 0x0000);
  EXPECT_EQ(In(0xA1), 0xFF);

  World.AttachKeyboard("real", 1);
  Out(0x60, 0xED); // the LEDs reach the connected keyboards only
  Out(0x60, 0x04);
  EXPECT_EQ(Drain(), (Bytes{0xFA, 0xFA}));
  EXPECT_EQ(World.Leds("real"), 0x02);
  EXPECT_TRUE(Asserts().empty()) << "the stranger's marker is never looked at";

  World.Detach(Name);
  EXPECT_EQ(Disconnected(Name), "EFI_NOT_FOUND");
  EXPECT_TRUE(Asserts().empty()) << "a marker of another driver is refused, not reported";
  EXPECT_EQ(KeyboardFlags(), 0x20);
  EXPECT_TRUE(StillFilled(TheStranger.Keyboard));
  EXPECT_TRUE(StillFilled(TheStranger.Mouse));
  World.Detach("real");
  EXPECT_EQ(SmramHeld(), LoadedSmram);
}

INSTANTIATE_TEST_SUITE_P(Devices, LegacyKeyboardMouseBadInputTestMarker, ::testing::Values(Kind::Keyboard, Kind::Mouse),
                         [](const auto &Info) { return std::string(Info.param == Kind::Keyboard ? "Keyboard" : "Mouse"); });

// ---- Set indicators without memory, unplug during a repeat -----------------

class LegacyKeyboardMouseBadInputTest : public UsbBadInputFixture {};

// Set-indicators reaches the keyboards from the list that connect and
// disconnect keep: it needs no memory inside the SMI.
TEST_F(LegacyKeyboardMouseBadInputTest, SetIndicatorsNeedsNoPoolMemory)
{
  World.AttachKeyboard("k");
  ASSERT_EQ(Start(), EFI_SUCCESS);
  // From here on allocations fail. It is set after Start because connecting the keyboard needs one
  // for its record; -1 below turns the failures off again.
  Vp.Smm.FailAllocationAfter = 0;
  Out(0x60, 0xED);
  Out(0x60, 0x07);
  EXPECT_EQ(Drain(), (Bytes{0xFA, 0xFA}));
  EXPECT_EQ(World.Leds("k"), 0x07);
  Out(0x60, 0xED);
  // 0x07 looks the same in both bit orders, so this second value proves the mapping: Num Lock is
  // bit 1 at the port and bit 0 on the USB side.
  Out(0x60, 0x02);
  Drain();
  EXPECT_EQ(World.Leds("k"), 0x01);
  Vp.Smm.FailAllocationAfter = -1;
  EXPECT_EQ(SmramHeld(), LoadedSmram + sizeof(LegacyKeyboardDevice));
}

// The key of a keyboard pulled out goes on repeating, as no release comes,
// until a key of another keyboard takes the repeat over.
TEST_F(LegacyKeyboardMouseBadInputTest, KeyboardPulledOutWhileItsKeyRepeats)
{
  World.AttachKeyboard("k");
  ASSERT_EQ(Start(), EFI_SUCCESS);
  const uint64_t Period = World.Hc().PseudoPeriodMicroseconds;
  ASSERT_TRUE(World.Keys("k", 0, {0x04}));
  Vp.Time.Advance(33 * Period); // the first repeat after 500 ms
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x1E}));

  World.Detach("k");
  EXPECT_EQ(Disconnected("k"), "EFI_SUCCESS");
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  Vp.Time.Advance(12 * Period); // two more, 91.7 ms apart
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x1E}));
  EXPECT_EQ(RepeatTransfers(), 1u);

  World.AttachKeyboard("other", 1);
  ASSERT_TRUE(World.Keys("other", 0, {0x05}));
  ASSERT_TRUE(World.Keys("other", 0, {}));
  Vp.Time.Advance(2 * Period);
  EXPECT_EQ(Drain(), (Bytes{0x30, 0xB0}));
  EXPECT_EQ(RepeatTransfers(), 0u);
  World.Detach("other");
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

} // namespace
