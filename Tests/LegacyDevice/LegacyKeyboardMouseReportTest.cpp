// SPDX-License-Identifier: BSD-2-Clause-Patent
// The completions of the keyboard's and the mouse's interrupt transfers:
// an error restarts the transfer (the halt cleared first after a stall) and
// loses that report; an empty completion changes nothing; each keyboard's
// report is compared with that keyboard's previous one; a rollover report
// leaves it as it was. What the host-controller driver is answered, and a
// context that is no record of ours.
#include "UsbDeviceFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t PacketSize = 0x0108; // the low byte is asked for at connect

enum class Kind {
  Keyboard,
  Mouse
};

struct ErrorCase {
  const char *Name;
  Kind Device;
  vp::UsbWorld::FailKind Failure;
};

std::ostream &operator<<(std::ostream &Out, const ErrorCase &Case) { return Out << Case.Name; }

class UsbReportFixture : public UsbDeviceFixture {
protected:
  // A boot keyboard "k" or mouse "m" on hc0 with PacketSize, connected, and
  // the host ready to read mouse packets.
  void Connect(Kind Device)
  {
    vp::UsbDeviceConfig Config = Device == Kind::Keyboard ? vp::HidKeyboard::BootConfig() : vp::HidMouse::BootConfig();
    Config.Endpoints[0].MaxPacketSize = PacketSize;
    if (Device == Kind::Keyboard) {
      World.Attach(std::make_unique<vp::HidKeyboard>("k", Config));
    } else {
      World.Attach(std::make_unique<vp::HidMouse>("m", Config));
    }
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EnableMouse();
  }
};

class LegacyKeyboardMouseReportTestError : public UsbReportFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LegacyKeyboardMouseReportTestError, RestartsTheTransferAndLosesOnlyThatReport)
{
  const ErrorCase &Case = GetParam();
  const bool Keyboard = Case.Device == Kind::Keyboard;
  const std::string Name = Keyboard ? "k" : "m";
  Connect(Case.Device);
  const size_t Sent = Wire(Name).size();
  const size_t Calls = CallCount();

  World.Fail(Name, Case.Failure);
  ASSERT_TRUE(Keyboard ? World.Keys(Name, 0, {0x04}) : World.Mouse(Name, 5, 3, 1));
  EXPECT_EQ(Drain(), Bytes{}) << "no report reaches the translation";

  const bool Stall = Case.Failure == vp::UsbWorld::FailKind::Stall;
  const std::vector<std::string> All = Wire(Name);
  const std::vector<std::string> Recovery(All.begin() + static_cast<long>(Sent), All.end());
  EXPECT_EQ(Recovery, Stall ? std::vector<std::string>{"02:01:0000:0081:0000"} : std::vector<std::string>{});
  const std::vector<vp::TransferCall> Restart = TransferCalls(false, Calls);
  ASSERT_EQ(Restart.size(), 2u);
  ExpectCall(Restart[0], {false, 0x81, 0, 0, nullptr, nullptr});
  // The mouse asks for all of wMaxPacketSize now, the keyboard for its low byte as before.
  ExpectCall(Restart[1], {true, 0x81, 10, Keyboard ? 0x08u : 0x0108u,
                          Keyboard ? KeyboardReportComplete : MouseReportComplete,
                          Keyboard ? static_cast<void *>(KeyboardRecord(Name)) : MouseRecord(Name)});
  EXPECT_EQ(World.Hc().ActiveTransfers(0, World.Device(Name).Address(), 0x81), 1u);

  // The next report comes through: the module never saw the lost one.
  ASSERT_TRUE(Keyboard ? World.Keys(Name, 0, {0x04, 0x05}) : World.Mouse(Name, 4, 0, 1));
  EXPECT_EQ(Drain(), Keyboard ? (Bytes{0x1E, 0x30}) : (Bytes{0x09, 0x02, 0x00}));
  EXPECT_TRUE(Asserts().empty());
}

const ErrorCase ErrorCases[] = {
  {"KeyboardStall", Kind::Keyboard, vp::UsbWorld::FailKind::Stall},
  {"KeyboardError", Kind::Keyboard, vp::UsbWorld::FailKind::Error},
  {"MouseStall", Kind::Mouse, vp::UsbWorld::FailKind::Stall},
  {"MouseError", Kind::Mouse, vp::UsbWorld::FailKind::Error},
};

INSTANTIATE_TEST_SUITE_P(Cases, LegacyKeyboardMouseReportTestError, ::testing::ValuesIn(ErrorCases), ByCaseName());

class LegacyKeyboardMouseReportTest : public UsbReportFixture {};

TEST_F(LegacyKeyboardMouseReportTest, EmptyCompletionChangesNothing)
{
  World.AttachKeyboard("k", 0);
  World.AttachMouse("m", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EnableMouse();
  ASSERT_TRUE(World.Keys("k", 0, {0x04}));
  EXPECT_EQ(Drain(), Bytes{0x1E});

  const size_t Calls = CallCount();
  ASSERT_TRUE(World.Report("k", {}));
  ASSERT_TRUE(World.Report("m", {}));
  EXPECT_EQ(Drain(), Bytes{});
  EXPECT_EQ(KeyboardRecord("k")->LastReport[2], 0x04);
  EXPECT_EQ(TransferCalls(false, Calls).size(), 0u) << "nothing restarted";

  ASSERT_TRUE(World.Keys("k", 0, {}));
  EXPECT_EQ(Drain(), Bytes{0x9E});
}

// Each keyboard's report is compared with its own previous one: A's second
// report adds C to A's first, whatever B sent between them.
TEST_F(LegacyKeyboardMouseReportTest, EachKeyboardIsComparedWithItsOwnPreviousReport)
{
  World.AttachKeyboard("a", 0);
  World.AttachKeyboard("b", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_TRUE(World.Keys("a", 0, {0x04}));
  ASSERT_TRUE(World.Keys("b", 0x02, {0x05}));
  ASSERT_TRUE(World.Keys("a", 0, {0x04, 0x06}));
  ASSERT_TRUE(World.Keys("b", 0, {}));
  ASSERT_TRUE(World.Keys("a", 0, {}));
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x2A, 0x30, 0x2E, 0xB0, 0xAA, 0x9E, 0xAE}));
}

// Too many keys down: the rollover report says nothing about them, so a key
// released meanwhile still breaks and a key held throughout is not pressed
// again.
TEST_F(LegacyKeyboardMouseReportTest, RolloverReportLeavesThePreviousReportAsItWas)
{
  World.AttachKeyboard("k");
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_TRUE(World.Keys("k", 0, {0x04, 0x05}));
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x30}));
  ASSERT_TRUE(World.Keys("k", 0, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}));
  EXPECT_EQ(Drain(), Bytes{});
  EXPECT_EQ(KeyboardRecord("k")->LastReport[3], 0x05);
  ASSERT_TRUE(World.Keys("k", 0, {0x05, 0x06}));
  EXPECT_EQ(Drain(), (Bytes{0x9E, 0x2E}));
}

// What the host-controller driver is answered, and a context that is no
// record of ours: refused, nothing is touched, and nothing goes to the
// assertion service (the context is the driver's to hand back).
TEST_F(LegacyKeyboardMouseReportTest, AnswersTheDriverAndRefusesAContextThatIsNoRecord)
{
  World.AttachKeyboard("k", 0);
  World.AttachMouse("m", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  LegacyKeyboardDevice NotAKeyboard;
  LegacyMouseDevice NotAMouse;
  Fill(NotAKeyboard);
  Fill(NotAMouse);
  uint8_t Report[8] = {0, 0, 0x04};

  const struct {
    EFI_ASYNC_USB_TRANSFER_CALLBACK Callback;
    void *Context;
    UINT32 Result;
    UINTN Length;
    EFI_STATUS Status;
  } Cases[] = {
    {KeyboardReportComplete, KeyboardRecord("k"), EFI_USB_ERR_TIMEOUT, 0, EFI_DEVICE_ERROR},
    {KeyboardReportComplete, KeyboardRecord("k"), EFI_USB_NOERROR, 0, EFI_SUCCESS},
    {MouseReportComplete, MouseRecord("m"), EFI_USB_ERR_STALL | EFI_USB_ERR_CRC, 0, EFI_SUCCESS},
    {MouseReportComplete, MouseRecord("m"), EFI_USB_NOERROR, 0, EFI_SUCCESS},
    {KeyboardReportComplete, nullptr, EFI_USB_NOERROR, 8, EFI_INVALID_PARAMETER},
    {MouseReportComplete, nullptr, EFI_USB_ERR_STALL, 8, EFI_INVALID_PARAMETER},
    {KeyboardReportComplete, &NotAKeyboard, EFI_USB_NOERROR, 8, EFI_INVALID_PARAMETER},
    {KeyboardReportComplete, MouseRecord("m"), EFI_USB_ERR_STALL, 8, EFI_INVALID_PARAMETER},
    {MouseReportComplete, &NotAMouse, EFI_USB_ERR_STALL, 8, EFI_INVALID_PARAMETER},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Case.Callback(Report, Case.Length, Case.Context, Case.Result), Case.Status);
  }
  EXPECT_TRUE(Asserts().empty());
  EXPECT_EQ(Drain(), Bytes{}) << "no report of a refused context is translated";
  EXPECT_TRUE(StillFilled(NotAKeyboard));
  EXPECT_TRUE(StillFilled(NotAMouse));
  EXPECT_EQ(Wire("k").back(), "21:09:0200:0000:0001=00") << "no halt cleared for the keyboard";
  EXPECT_EQ(Wire("m").back(), "02:01:0000:0081:0000") << "the mouse's stall was its own";
}

} // namespace
