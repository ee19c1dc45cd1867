// SPDX-License-Identifier: BSD-2-Clause-Patent
// A USB boot mouse's connect and disconnect: boot protocol and idle, its
// transfer asking for the low byte of wMaxPacketSize, the marker, the
// equipment word's pointing-device bit and IRQ12 unmasked at the slave
// interrupt controller; what a refused mouse leaves; what a disconnect
// leaves as it was.
#include <optional>

#include "UsbDeviceFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Fields are request type, request, value, index and length in hex, so this one is a class read of
// one byte from interface 0.
const std::string GetProtocol = "a1:03:0000:0000:0001";
// Value 0000 selects the boot protocol; 1 would select the report protocol.
const std::string SetBootProtocol = "21:0b:0000:0000:0000";
const std::string SetIdle = "21:0a:0000:0000:0000";

// Matched on these two bytes alone: {0x21, 0x0B} makes the SetBootProtocol request above stall.
struct FailedRequest {
  uint8_t RequestType;
  uint8_t Request;
};

struct MouseCase {
  const char *Name;
  // A taken mouse ORs in bit 2 and keeps the rest: 0x0022 becomes 0x0026.
  uint16_t EquipmentBefore;
  uint8_t SlaveMaskBefore;
  std::vector<FailedRequest> Failing;
  // A failing request is listed too, since the device still sees it; a refused SetBootProtocol is
  // the last entry because SetIdle is then not sent.
  Lines Sent;
  EFI_STATUS Status;
  uint16_t EquipmentAfter;
  uint8_t SlaveMaskAfter;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name.
std::ostream &operator<<(std::ostream &Out, const MouseCase &Case) { return Out << Case.Name; }

// clang-format off
const MouseCase MouseCases[] = {
  {"EquipmentWordGetsBit2AndIrq12IsUnmasked", 0x0000, 0xFF, {}, {GetProtocol, SetBootProtocol, SetIdle}, EFI_SUCCESS,
   0x0004, 0xEF},
  {"OtherEquipmentAndMaskBitsStay", 0x0022, 0x00, {}, {GetProtocol, SetBootProtocol, SetIdle}, EFI_SUCCESS, 0x0026,
   0x00},
  {"FailedGetProtocolStillSetsBootProtocol", 0xFF00, 0x10, {{0xA1, 0x03}}, {GetProtocol, SetBootProtocol, SetIdle},
   EFI_SUCCESS, 0xFF04, 0x00},
  {"FailedSetIdleDoesNotMatter", 0x0000, 0xFF, {{0x21, 0x0A}}, {GetProtocol, SetBootProtocol, SetIdle}, EFI_SUCCESS,
   0x0004, 0xEF},
  {"FailedSetProtocolRefusesTheMouse", 0x0022, 0xFF, {{0x21, 0x0B}}, {GetProtocol, SetBootProtocol}, EFI_DEVICE_ERROR,
   0x0022, 0xFF},
};
// clang-format on

class LegacyMouseTestConnect : public UsbDeviceFixture, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(LegacyMouseTestConnect, SetsUpTheMouseAndTheLegacyHardwareOnlyWhenTaken)
{
  const MouseCase &Case = GetParam();
  // The equipment word, the mask and the failing requests must be in place before Start(), which
  // connects the mouse already attached.
  SetEquipmentWord(Case.EquipmentBefore);
  Out(0xA1, Case.SlaveMaskBefore);
  auto &Mouse = World.AttachMouse("m", 1);
  for (const FailedRequest &Failing : Case.Failing) {
    Mouse.FailRequest(Failing.RequestType, Failing.Request, EFI_DEVICE_ERROR, EFI_USB_ERR_STALL);
  }
  ASSERT_EQ(Start(), EFI_SUCCESS);

  EXPECT_EQ(Wire("m"), Case.Sent);
  EXPECT_EQ(Connected("m"), vp::EfiStatusName(Case.Status));
  EXPECT_EQ(EquipmentWord(), Case.EquipmentAfter);
  EXPECT_EQ(In(0xA1), Case.SlaveMaskAfter);
  EXPECT_EQ(gKbc.KbcDevicePresent & KbcMouseConnected, KbcMouseConnected) << "set whatever the outcome";
  const bool Taken = Case.Status == EFI_SUCCESS;
  EXPECT_EQ(MouseRecord("m") != nullptr, Taken);
  EXPECT_EQ(TransferCalls(false).size(), Taken ? 1u : 0u) << "a refused mouse gets no transfer";
  // The record is the only SMRAM a taken mouse adds; a refused one must leave the total at its
  // loaded level.
  EXPECT_EQ(SmramHeld(), LoadedSmram + (Taken ? sizeof(LegacyMouseDevice) : 0));

  World.Detach("m");
  EXPECT_EQ(Disconnected("m"), Taken ? "EFI_SUCCESS" : "EFI_NOT_FOUND");
  // Compared with the value after connect, not the one before: bit 2 is not taken back.
  EXPECT_EQ(EquipmentWord(), Case.EquipmentAfter) << "the pointing device stays recorded";
  EXPECT_EQ(In(0xA1), Case.SlaveMaskAfter) << "IRQ12 stays unmasked";
  EXPECT_EQ(gKbc.KbcDevicePresent & KbcMouseConnected, KbcMouseConnected);
  EXPECT_EQ(SmramHeld(), LoadedSmram);
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyMouseTestConnect, ::testing::ValuesIn(MouseCases), ByCaseName());

class LegacyMouseTest : public UsbDeviceFixture {};

TEST_F(LegacyMouseTest, MarkerLeadsToTheRecordAskingForThePacketSizesLowByte)
{
  vp::UsbDeviceConfig Config = vp::HidMouse::BootConfig();
  // A size above 0xFF makes the cut to one byte visible: 0x0206 has the low byte 0x06.
  Config.Endpoints = {{0x82, USB_ENDPOINT_INTERRUPT, 0x0206, 7}};
  World.Attach(std::make_unique<vp::HidMouse>("m", Config));
  ASSERT_EQ(Start(), EFI_SUCCESS);
  USB_SMM_DEVICE *Device = World.Bus().Record(World.Device("m"));

  // The local variable hides the fixture's method of the same name, hence this->.
  auto *Marker = static_cast<UINT64 *>(this->Marker("m", gEfiSimplePointerProtocolGuid));
  ASSERT_NE(Marker, nullptr);
  EXPECT_EQ(*Marker, 0u);
  EXPECT_EQ(this->Marker("m", gEfiSimpleTextInProtocolGuid), nullptr);
  LegacyMouseDevice *Mouse = MouseRecord("m");
  EXPECT_EQ(Mouse->Signature, 0x756F6D75u);
  EXPECT_EQ(Mouse->Handle, Device->DeviceHandle);
  EXPECT_EQ(Mouse->UsbIo, &Device->UsbIo);
  // The record keeps the full descriptor value; only the transfer's length is shortened.
  EXPECT_EQ(static_cast<uint16_t>(Mouse->IntEndpointDescriptor.MaxPacketSize), 0x0206);

  const std::vector<vp::TransferCall> Calls = TransferCalls(false);
  ASSERT_EQ(Calls.size(), 1u);
  // Endpoint 0x82 and interval 7 come from the descriptor above, and the record itself is the
  // callback's context.
  ExpectCall(Calls[0], {true, 0x82, 7, 0x06, MouseReportComplete, Mouse});
}

} // namespace
