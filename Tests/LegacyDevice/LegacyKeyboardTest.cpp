// SPDX-License-Identifier: BSD-2-Clause-Patent
// A USB boot keyboard's connect and disconnect: the requests it is sent, in
// order, with the configuration value rule, the retries and the LED byte
// taken from the BIOS data area; the marker on its handle; what a failed
// connect leaves; the LED state written back at disconnect; the LEDs of
// every keyboard set by the host; the repeat timer's host controller.
#include <optional>

#include "UsbDeviceFixture.h"

namespace {

using Lines = std::vector<std::string>;

// The requests of a connect as the device sees them (UsbDeviceFixture::Wire).
const std::string GetConfiguration = "80:08:0000:0000:0001";
std::string SetConfiguration(int Value) { return "00:09:000" + std::to_string(Value) + ":0000:0000"; }
std::string GetProtocol(int Interface = 0) { return "a1:03:0000:000" + std::to_string(Interface) + ":0001"; }
std::string SetBootProtocol(int Interface = 0) { return "21:0b:0000:000" + std::to_string(Interface) + ":0000"; }
std::string SetIdle(int Interface = 0) { return "21:0a:0000:000" + std::to_string(Interface) + ":0000"; }
std::string SetLeds(uint8_t Leds, int Interface = 0)
{
  return "21:09:0200:000" + std::to_string(Interface) + ":0001=0" + std::to_string(Leds);
}

struct FailedRequest {
  uint8_t RequestType;
  uint8_t Request;
  unsigned Times;
};

struct ConnectCase {
  const char *Name;
  uint8_t KeyboardFlags; // BIOS data area byte 0x417 at connect
  uint8_t InterfaceNumber;
  uint8_t Configurations;
  std::optional<uint8_t> ConfigurationAnswer;
  std::vector<FailedRequest> Failing;
  Lines Sent;
  EFI_STATUS Status;
  std::optional<uint8_t> Leds; // the keyboard's LED byte afterwards
};

std::ostream &operator<<(std::ostream &Out, const ConnectCase &Case) { return Out << Case.Name; }

Lines Sequence(int Configuration, uint8_t Leds, int Interface = 0)
{
  return {GetConfiguration, SetConfiguration(Configuration), GetProtocol(Interface), SetBootProtocol(Interface),
          SetIdle(Interface), SetLeds(Leds, Interface)};
}

// clang-format off
const ConnectCase ConnectCases[] = {
  {"NumLockFromTheBiosDataArea", 0x20, 0, 1, {}, {}, Sequence(1, 1), EFI_SUCCESS, 0x01},
  {"AllThreeLocksOnInterface2", 0x70, 2, 1, {}, {}, Sequence(1, 7, 2), EFI_SUCCESS, 0x07},
  {"ScrollLockAlone", 0x10, 0, 1, {}, {}, Sequence(1, 4), EFI_SUCCESS, 0x04},
  {"OtherFlagBitsLightNothing", 0x8F, 0, 1, {}, {}, Sequence(1, 0), EFI_SUCCESS, 0x00},
  {"ConfigurationValue0IsKept", 0, 0, 1, 0, {}, Sequence(0, 0), EFI_SUCCESS, 0x00},
  {"ConfigurationValue2IsKept", 0, 0, 3, 2, {}, Sequence(2, 0), EFI_SUCCESS, 0x00},
  {"ConfigurationValue3IsKept", 0, 0, 3, 3, {}, Sequence(3, 0), EFI_SUCCESS, 0x00},
  {"ConfigurationValueAbove3Becomes1", 0, 0, 5, 5, {}, Sequence(1, 0), EFI_SUCCESS, 0x00},
  {"FailedGetConfigurationMeans1", 0, 0, 1, {}, {{0x80, 0x08, 1}}, Sequence(1, 0), EFI_SUCCESS, 0x00},
  {"SetConfigurationRetriedUntilItSucceeds", 0x20, 0, 1, {}, {{0x00, 0x09, 2}},
   {GetConfiguration, SetConfiguration(1), SetConfiguration(1), SetConfiguration(1), GetProtocol(), SetBootProtocol(),
    SetIdle(), SetLeds(1)},
   EFI_SUCCESS, 0x01},
  {"SetConfigurationFailingThriceRefusesTheKeyboard", 0x20, 0, 1, {}, {{0x00, 0x09, 3}},
   {GetConfiguration, SetConfiguration(1), SetConfiguration(1), SetConfiguration(1)}, EFI_DEVICE_ERROR, std::nullopt},
  {"FailedGetProtocolStillSetsBootProtocol", 0x40, 0, 1, {}, {{0xA1, 0x03, 1}}, Sequence(1, 2), EFI_SUCCESS, 0x02},
  {"FailedSetProtocolDoesNotMatter", 0x20, 0, 1, {}, {{0x21, 0x0B, 1}}, Sequence(1, 1), EFI_SUCCESS, 0x01},
  {"FailedSetIdleDoesNotMatter", 0x20, 0, 1, {}, {{0x21, 0x0A, 1}}, Sequence(1, 1), EFI_SUCCESS, 0x01},
  {"FailedSetReportDoesNotMatter", 0x20, 0, 1, {}, {{0x21, 0x09, 1}}, Sequence(1, 1), EFI_SUCCESS, std::nullopt},
};
// clang-format on

class LegacyKeyboardTestConnect : public UsbDeviceFixture, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(LegacyKeyboardTestConnect, SendsTheSetUpInOrderAndLeavesNothingBehindWhenRefused)
{
  const ConnectCase &Case = GetParam();
  vp::UsbDeviceConfig Config = vp::HidKeyboard::BootConfig();
  Config.InterfaceNumber = Case.InterfaceNumber;
  Config.Configurations = Case.Configurations;
  auto &Keyboard = World.Attach(std::make_unique<vp::HidKeyboard>("k", Config));
  Keyboard.GetConfigurationAnswer = Case.ConfigurationAnswer;
  for (const FailedRequest &Failing : Case.Failing) {
    Keyboard.FailRequest(Failing.RequestType, Failing.Request, EFI_DEVICE_ERROR, EFI_USB_ERR_STALL, Failing.Times);
  }
  SetKeyboardFlags(Case.KeyboardFlags);
  ASSERT_EQ(Start(), EFI_SUCCESS);

  EXPECT_EQ(Wire("k"), Case.Sent);
  EXPECT_EQ(Connected("k"), vp::EfiStatusName(Case.Status));
  EXPECT_EQ(World.Leds("k"), Case.Leds);
  EXPECT_EQ(gKbc.KbcDevicePresent & KbcKeyboardConnected, KbcKeyboardConnected) << "set whatever the outcome";
  const bool Taken = Case.Status == EFI_SUCCESS;
  EXPECT_EQ(KeyboardRecord("k") != nullptr, Taken);
  EXPECT_EQ(World.Hc().ActiveTransfers(0, Keyboard.Address(), 0x81), Taken ? 1u : 0u);
  EXPECT_EQ(SmramHeld(), LoadedSmram + (Taken ? sizeof(LegacyKeyboardDevice) : 0));

  SetKeyboardFlags(Case.KeyboardFlags ^ 0x0F); // bits the keyboard has no say in
  World.Detach("k");
  EXPECT_EQ(Disconnected("k"), Taken ? "EFI_SUCCESS" : "EFI_NOT_FOUND");
  EXPECT_EQ(KeyboardFlags(), Case.KeyboardFlags ^ 0x0F);
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyKeyboardTestConnect, ::testing::ValuesIn(ConnectCases), ByCaseName());

class LegacyKeyboardTest : public UsbDeviceFixture {};

TEST_F(LegacyKeyboardTest, MarkerOnTheDeviceHandleLeadsToTheRecordAndItsTransfer)
{
  World.AttachKeyboard("k", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  USB_SMM_DEVICE *Device = World.Bus().Record(World.Device("k"));
  ASSERT_NE(Device, nullptr);

  auto *Marker = static_cast<UINT64 *>(this->Marker("k", gEfiSimpleTextInProtocolGuid));
  ASSERT_NE(Marker, nullptr);
  EXPECT_EQ(*Marker, 0u);
  LegacyKeyboardDevice *Keyboard = KeyboardRecord("k");
  EXPECT_EQ(Keyboard->Signature, 0x64626B75u);
  EXPECT_EQ(Keyboard->Handle, Device->DeviceHandle);
  EXPECT_EQ(Keyboard->UsbIo, &Device->UsbIo);
  EXPECT_EQ(std::memcmp(&Keyboard->InterfaceDescriptor, Device->InterfaceDescriptor, 9), 0);
  EXPECT_EQ(Keyboard->IntEndpointDescriptor.EndpointAddress, 0x81);
  EXPECT_EQ(static_cast<uint16_t>(Keyboard->IntEndpointDescriptor.MaxPacketSize), 8);
  EXPECT_EQ(std::vector<uint8_t>(Keyboard->LastReport, Keyboard->LastReport + 8), std::vector<uint8_t>(8, 0));

  const std::vector<vp::TransferCall> Calls = TransferCalls(false);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Controller, 1u);
  ExpectCall(Calls[0], {true, 0x81, 10, 8, KeyboardReportComplete, Keyboard});

  World.Detach("k");
  const std::vector<vp::TransferCall> Cancel = TransferCalls(false, 1);
  ASSERT_EQ(Cancel.size(), 1u) << "cancelled by the module, before the bus driver drops what is left";
  ExpectCall(Cancel[0], {false, 0x81, 0, 0, nullptr, nullptr});
}

// A keyboard already in boot protocol is not told again.
TEST_F(LegacyKeyboardTest, ReconnectOfAKeyboardInBootProtocolSendsNoSetProtocol)
{
  World.AttachKeyboard("k");
  ASSERT_EQ(Start(), EFI_SUCCESS);
  USB_SMM_DEVICE *Device = World.Bus().Record(World.Device("k"));
  ASSERT_EQ(gUsbSmmCore.DisconnectDevice(Device), EFI_SUCCESS);
  World.Device("k").ClearRequests();
  ASSERT_EQ(gUsbSmmCore.ConnectDevice(Device), EFI_SUCCESS);
  EXPECT_EQ(Wire("k"), (Lines{GetConfiguration, SetConfiguration(1), GetProtocol(), SetIdle(), SetLeds(0)}));
}

TEST_F(LegacyKeyboardTest, DisconnectWritesItsLedStateBackIntoTheBiosDataArea)
{
  SetKeyboardFlags(0xDF); // Caps and Scroll Lock on, Num Lock off, other bits set
  World.AttachKeyboard("k");
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EXPECT_EQ(World.Leds("k"), 0x06);

  Out(0x60, 0xED); // set indicators: Num Lock only
  Out(0x60, 0x02);
  EXPECT_EQ(Drain(), (std::vector<uint8_t>{0xFA, 0xFA}));
  EXPECT_EQ(World.Leds("k"), 0x01);
  EXPECT_EQ(KeyboardFlags(), 0xDF) << "the host's LED byte does not reach the BIOS data area";

  SetKeyboardFlags(0x8A);
  World.Detach("k");
  EXPECT_EQ(KeyboardFlags(), 0xAA); // bit 5 set, bits 4 and 6 clear, the rest as the BIOS left them
}

// Set-indicators reaches every keyboard, in the HID bit order; bits 3-7 of
// the host's byte change nothing. The last keyboard to go writes the BIOS
// data area.
TEST_F(LegacyKeyboardTest, HostLedByteReachesEveryKeyboard)
{
  World.AttachKeyboard("k0", 0);
  World.AttachMouse("m", 0);
  World.AttachKeyboard("k1", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);

  const struct {
    uint8_t Ps2;
    uint8_t Hid;
  } Bytes[] = {{0x01, 0x04}, {0x06, 0x03}, {0x02, 0x01}, {0xF8, 0x00}, {0xFF, 0x07}, {0x05, 0x06}};
  for (const auto &Byte : Bytes) {
    Out(0x60, 0xED);
    Out(0x60, Byte.Ps2);
    EXPECT_EQ(Drain(), (std::vector<uint8_t>{0xFA, 0xFA}));
    EXPECT_EQ(World.Leds("k0"), Byte.Hid) << int(Byte.Ps2);
    EXPECT_EQ(World.Leds("k1"), Byte.Hid) << int(Byte.Ps2);
  }
  EXPECT_EQ(World.Device("m").Requests().size(), 3u) << "the mouse is no keyboard";
  EXPECT_EQ(SmramHeld(), LoadedSmram + 2 * sizeof(LegacyKeyboardDevice) + sizeof(LegacyMouseDevice))
    << "the handle list is freed";

  World.Detach("k0");
  EXPECT_EQ(KeyboardFlags(), 0x50); // Scroll and Caps Lock, as 0x05 left them
  Out(0x60, 0xED);
  Out(0x60, 0x02);
  Drain();
  World.Detach("k1");
  EXPECT_EQ(KeyboardFlags(), 0x20); // each keyboard writes its own state
  EXPECT_EQ(SmramHeld(), LoadedSmram + sizeof(LegacyMouseDevice));
}

// Set-indicators reaches the keyboards from a list of LegacyKeyboardsMax;
// one more is refused before anything is asked of it, and a keyboard that
// goes leaves room for the next.
TEST_F(LegacyKeyboardTest, KeyboardBeyondTheListIsRefused)
{
  World.AttachKeyboard("k0", 0);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  LegacyKeyboardDevice *First = gLegacyKeyboards.Keyboards[0];
  ASSERT_EQ(gLegacyKeyboards.Count, 1u);
  for (UINTN Index = 1; Index < LegacyKeyboardsMax; ++Index) {
    gLegacyKeyboards.Keyboards[gLegacyKeyboards.Count++] = First; // the list full of the one keyboard
  }
  World.AttachKeyboard("k1", 1);
  EXPECT_EQ(Connected("k1"), "EFI_OUT_OF_RESOURCES");
  EXPECT_TRUE(World.Device("k1").Requests().empty());
  EXPECT_EQ(SmramHeld(), LoadedSmram + sizeof(LegacyKeyboardDevice));

  gLegacyKeyboards.Count = 1;
  World.Detach("k1");
  World.AttachKeyboard("k1", 1);
  EXPECT_EQ(Connected("k1"), "EFI_SUCCESS");
  World.Detach("k0");
  ASSERT_EQ(gLegacyKeyboards.Count, 1u);
  Out(0x60, 0xED);
  Out(0x60, 0x04);
  EXPECT_EQ(Drain(), (std::vector<uint8_t>{0xFA, 0xFA}));
  EXPECT_EQ(World.Leds("k1"), 0x02);
}

// The start finds the host controller of the repeat timer (it also brings
// bytes held back with no device attached); keyboards leave it and a
// running timer alone. A stop forgets it, the next start finds it anew.
TEST_F(LegacyKeyboardTest, RepeatTimerHostControllerIsLocatedAtStart)
{
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EXPECT_EQ(gRepeatTimer.RepeatTimerHc, World.Hc().Protocol(0));
  World.AttachKeyboard("k1", 1);
  EXPECT_EQ(gRepeatTimer.RepeatTimerHc, World.Hc().Protocol(0)) << "the first in the database, not the keyboard's";

  ASSERT_TRUE(World.Keys("k1", 0, {0x04}));
  Vp.Time.Advance(5 * World.Hc().PseudoPeriodMicroseconds);
  const UINT32 Ticks = gTypematic.RepeatTickCount;
  ASSERT_GT(Ticks, 1u);
  World.AttachKeyboard("k2", 0);
  EXPECT_EQ(Connected("k2"), "EFI_SUCCESS");
  EXPECT_EQ(gTypematic.RepeatTickCount, Ticks);
  EXPECT_EQ(RepeatTransfers(), 1u);

  ASSERT_EQ(Stop(), EFI_SUCCESS);
  EXPECT_EQ(gRepeatTimer.RepeatTimerHc, nullptr);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EXPECT_EQ(gRepeatTimer.RepeatTimerHc, World.Hc().Protocol(0));
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u);
}

// Without any EFI_USB2_HC_PROTOCOL the keyboard works all the same; the
// connect says what the locate answered, and keys do not repeat.
TEST_F(LegacyKeyboardTest, WithoutAHcProtocolTheKeyboardTypesButNothingRepeats)
{
  ASSERT_EQ(Start(), EFI_SUCCESS);
  for (unsigned Hc = 0; Hc < 2; ++Hc) {
    ASSERT_EQ(Vp.Smm.Uninstall(World.Hc().ControllerHandle(Hc), &gEfiUsb2HcProtocolGuid, World.Hc().Protocol(Hc)),
              EFI_SUCCESS);
  }
  gRepeatTimer = {}; // as the start leaves it when it finds no protocol
  World.AttachKeyboard("k");
  EXPECT_EQ(Connected("k"), "EFI_NOT_FOUND");
  EXPECT_EQ(gRepeatTimer.RepeatTimerHc, nullptr);

  ASSERT_TRUE(World.Keys("k", 0, {0x04}));
  EXPECT_EQ(gTypematic.RepeatTickCount, 0u) << "the next press tries again";
  Vp.Time.Advance(40 * World.Hc().PseudoPeriodMicroseconds);
  ASSERT_TRUE(World.Keys("k", 0, {}));
  EXPECT_EQ(Drain(), (std::vector<uint8_t>{0x1E, 0x9E}));
  EXPECT_TRUE(TransferCalls(true).empty());
  EXPECT_TRUE(Asserts().empty());
}

} // namespace
