// SPDX-License-Identifier: BSD-2-Clause-Patent
// Virtual USB devices on their own: the requests a HID boot device answers,
// reports on change, the idle rate, and injected failures.
#include <gtest/gtest.h>
#include <optional>

#include "Usb/HidDevices.h"

namespace {

using vp::ControlResult;
using vp::HidKeyboard;

// Sends one control request straight to a virtual device, with no controller or driver in between,
// so a test sees exactly what the device answers. The five setup fields go in the order of the USB
// setup packet, and the timeout is fixed at 3000, which the request log shows again. Out carries
// the data stage of a host-to-device request; for the other direction the answer comes back in
// DataIn.
ControlResult Send(vp::UsbDevice &Device, uint8_t Type, uint8_t Request, uint16_t Value, uint16_t Index, uint16_t Length,
                   std::vector<uint8_t> Out = {})
{
  return Device.Control({Type, Request, Value, Index, Length}, 3000, Out);
}

// Both fields are needed: EFI_DEVICE_ERROR alone does not tell a stall from another transfer
// failure.
bool Stalled(const ControlResult &Result)
{
  return Result.Status == EFI_DEVICE_ERROR && Result.UsbStatus == EFI_USB_ERR_STALL;
}

TEST(HidDevicesTest, KeyboardAnswersTheBootSetUpRequestsAndLogsThem)
{
  HidKeyboard Keyboard("k");
  Keyboard.Enumerate(1);
  // GET_CONFIGURATION gives 1 before any SET_CONFIGURATION was sent here, so enumeration has
  // already configured the device.
  EXPECT_EQ(Send(Keyboard, 0x80, 0x08, 0, 0, 1).DataIn, std::vector<uint8_t>{1});
  EXPECT_EQ(Send(Keyboard, 0x00, 0x09, 1, 0, 0).Status, EFI_SUCCESS);
  EXPECT_EQ(Send(Keyboard, 0xA1, 0x03, 0, 0, 1).DataIn, std::vector<uint8_t>{1}); // report protocol after reset
  // SET_PROTOCOL with value 0 selects the boot protocol.
  EXPECT_EQ(Send(Keyboard, 0x21, 0x0B, 0, 0, 0).Status, EFI_SUCCESS);
  EXPECT_EQ(Keyboard.HidProtocol(), 0);
  // The idle rate counts in units of 4 ms, so the default of 125 means 500 ms.
  EXPECT_EQ(Keyboard.IdleRate(), 125);
  EXPECT_EQ(Send(Keyboard, 0x21, 0x0A, 0, 0, 0).Status, EFI_SUCCESS);
  EXPECT_EQ(Keyboard.IdleRate(), 0);
  EXPECT_FALSE(Keyboard.Leds());
  // The high byte of 0x0200 is report type 2, an output report, and the low byte is report ID 0.
  // The data 0x05 sets bits 0 and 2, Num Lock and Scroll Lock.
  EXPECT_EQ(Send(Keyboard, 0x21, 0x09, 0x0200, 0, 1, {0x05}).Status, EFI_SUCCESS);
  EXPECT_EQ(Keyboard.Leds(), 0x05);
  // Each text is type, request, value and index in hexadecimal; length and data are not part of
  // it.
  const std::vector<std::string> Expected = {"80:08:0000:0000", "00:09:0001:0000", "a1:03:0000:0000",
                                             "21:0b:0000:0000", "21:0a:0000:0000", "21:09:0200:0000"};
  EXPECT_EQ(Keyboard.RequestTexts(), Expected);
  EXPECT_EQ(Keyboard.Requests().back().Timeout, 3000u);
  EXPECT_EQ(Keyboard.Requests().back().DataOut, std::vector<uint8_t>{0x05});
}

TEST(HidDevicesTest, RequestsOutsideWhatTheDeviceHasStall)
{
  HidKeyboard Keyboard("k");
  Keyboard.Enumerate(1);
  EXPECT_TRUE(Stalled(Send(Keyboard, 0x00, 0x09, 2, 0, 0)));    // only configuration 1
  EXPECT_TRUE(Stalled(Send(Keyboard, 0x21, 0x0B, 0, 1, 0)));    // no interface 1
  EXPECT_TRUE(Stalled(Send(Keyboard, 0x02, 0x01, 0, 0x82, 0))); // no endpoint 0x82
  EXPECT_TRUE(Stalled(Send(Keyboard, 0x21, 0x0B, 2, 0, 0)));    // no protocol 2
  vp::UsbDevice Generic("g", {});
  EXPECT_TRUE(Stalled(Send(Generic, 0x21, 0x0A, 0, 0, 0))); // not a HID interface
  // Only the class is set, so this is a HID interface that does not declare itself a boot device.
  vp::UsbDeviceConfig Hid;
  Hid.Class = 3;
  vp::UsbDevice NonBoot("h", Hid);
  EXPECT_TRUE(Stalled(Send(NonBoot, 0xA1, 0x03, 0, 0, 1))); // GET_PROTOCOL is for boot devices
}

TEST(HidDevicesTest, KeyStateBecomesAReportOnlyWhenItChanges)
{
  HidKeyboard Keyboard("k");
  Keyboard.Enumerate(1);
  Send(Keyboard, 0x21, 0x0A, 0, 0, 0);
  // The return value tells whether a report was queued: the same state set a second time queues
  // none.
  EXPECT_TRUE(Keyboard.SetKeys(0x02, {0x04, 0x05}));
  EXPECT_FALSE(Keyboard.SetKeys(0x02, {0x04, 0x05}));
  // A boot report has six key slots, so a seventh key turns all of them into 1, the rollover code,
  // while the modifier byte stays valid.
  EXPECT_TRUE(Keyboard.SetKeys(0, {4, 5, 6, 7, 8, 9, 10})); // seven keys: rollover
  vp::InterruptPoll First = Keyboard.PollInterrupt(0x81, 1000);
  vp::InterruptPoll Second = Keyboard.PollInterrupt(0x81, 2000);
  // Byte 0 holds the modifiers, byte 1 is reserved and bytes 2 to 7 are the keys. Reports come out
  // oldest first.
  EXPECT_EQ(First.Bytes, (std::vector<uint8_t>{0x02, 0, 0x04, 0x05, 0, 0, 0, 0}));
  EXPECT_EQ(Second.Bytes, (std::vector<uint8_t>{0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 3000).What, vp::InterruptPoll::Nak);
}

TEST(HidDevicesTest, AnIdleRateRepeatsTheStateUntilSetIdleZero)
{
  HidKeyboard Keyboard("k");
  Keyboard.Enumerate(1);
  // No SET_IDLE has been sent, so the default rate of 500 ms applies.
  Keyboard.SetKeys(0, {0x04});
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 10000).What, vp::InterruptPoll::Data);
  // Poll times are in microseconds: 500000 - 10000 is 490 ms, still short of the idle period.
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 500000).What, vp::InterruptPoll::Nak);
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 510000).Bytes[2], 0x04); // 500 ms after the last report
  Send(Keyboard, 0x21, 0x0A, 0, 0, 0);
  // Almost 1.5 s after the last report, which would be long past the old period, but rate 0 means
  // no repeats.
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 2000000).What, vp::InterruptPoll::Nak);
}

// Reports nobody took are dropped; the first poll afterwards gives the
// state now, and only where it differs from the state last reported.
TEST(HidDevicesTest, ADroppedBacklogLeavesOnlyTheCurrentState)
{
  const std::vector<uint8_t> Nothing(8, 0);
  // The first poll after the drop compares the current keys with the state last taken, not with
  // the dropped ones. In the last row 0x04 was taken, released and pressed again unseen, so
  // nothing differs and the poll gives a Nak, written here as nullopt.
  const struct {
    const char *Name;
    std::vector<std::vector<uint8_t>> Delivered; // key states taken before the drop
    std::vector<std::vector<uint8_t>> Dropped;   // key states nobody took
    std::optional<std::vector<uint8_t>> First;   // the first poll afterwards
  } Cases[] = {
    {"pressed and let go unseen", {}, {{0x04}, {}}, std::nullopt},
    {"held unseen", {}, {{0x04}, {0x04, 0x05}}, std::vector<uint8_t>{0, 0, 0x04, 0x05, 0, 0, 0, 0}},
    {"let go unseen", {{0x04}}, {{}}, Nothing},
    {"back as it was seen", {{0x04}}, {{}, {0x04}}, std::nullopt},
  };
  for (const auto &Case : Cases) {
    HidKeyboard Keyboard("k");
    Keyboard.Enumerate(1);
    Send(Keyboard, 0x21, 0x0A, 0, 0, 0); // idle rate 0: no repeats
    for (const std::vector<uint8_t> &Keys : Case.Delivered) {
      Keyboard.SetKeys(0, Keys);
      // Taking each state is what makes it the last reported one, so the rest of the case means
      // nothing if a poll fails.
      ASSERT_EQ(Keyboard.PollInterrupt(0x81, 1000).What, vp::InterruptPoll::Data) << Case.Name;
    }
    for (const std::vector<uint8_t> &Keys : Case.Dropped) {
      Keyboard.SetKeys(0, Keys);
    }
    Keyboard.DropUnpolledReports();
    // The queue is empty even where the next poll returns data: that report is made from the
    // current state at the poll.
    EXPECT_EQ(Keyboard.QueuedReports(), 0u) << Case.Name;
    const vp::InterruptPoll First = Keyboard.PollInterrupt(0x81, 2000);
    if (Case.First) {
      EXPECT_EQ(First.Bytes, *Case.First) << Case.Name;
    } else {
      EXPECT_EQ(First.What, vp::InterruptPoll::Nak) << Case.Name;
    }
    // The catch-up report is given once; after it the host is up to date.
    EXPECT_EQ(Keyboard.PollInterrupt(0x81, 3000).What, vp::InterruptPoll::Nak) << Case.Name;
  }
}

TEST(HidDevicesTest, MouseReportsButtonsAndMovement)
{
  vp::HidMouse Mouse("m");
  Mouse.Enumerate(1);
  Mouse.Move(5, -3, vp::HidMouse::Left);
  // The bytes are buttons, X and Y as signed values: -3 is 0xFD in two's complement.
  EXPECT_EQ(Mouse.PollInterrupt(0x81, 0).Bytes, (std::vector<uint8_t>{0x01, 0x05, 0xFD}));
  EXPECT_EQ(Mouse.InterfaceDescriptor().InterfaceProtocol, 2);
}

TEST(HidDevicesTest, InjectedFailures)
{
  HidKeyboard Keyboard("k");
  Keyboard.Enumerate(1);
  // The last argument is a count: the next two matching requests fail and the third goes through.
  Keyboard.FailRequest(0x00, 0x09, EFI_TIMEOUT, EFI_USB_ERR_TIMEOUT, 2);
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    const ControlResult Failed = Send(Keyboard, 0x00, 0x09, 1, 0, 0);
    EXPECT_EQ(Failed.Status, EFI_TIMEOUT);
    EXPECT_EQ(Failed.UsbStatus, EFI_USB_ERR_TIMEOUT);
  }
  EXPECT_EQ(Send(Keyboard, 0x00, 0x09, 1, 0, 0).Status, EFI_SUCCESS);
  EXPECT_EQ(Keyboard.Requests().size(), 3u); // failed ones reached the device too

  Keyboard.GetConfigurationAnswer = 5;
  EXPECT_EQ(Send(Keyboard, 0x80, 0x08, 0, 0, 1).DataIn, std::vector<uint8_t>{5});

  // A stall loses the report that was due and halts the endpoint until its halt is cleared.
  Keyboard.FailNextInterrupt(EFI_USB_ERR_STALL);
  Keyboard.QueueReport({0, 0, 4, 0, 0, 0, 0, 0});
  Keyboard.QueueReport({0, 0, 5, 0, 0, 0, 0, 0});
  // This poll uses up the injected stall and the report with key 4. The next one stalls because
  // the endpoint is halted and takes nothing from the queue, so key 5 survives until the halt is
  // cleared.
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 0).Result, EFI_USB_ERR_STALL);
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 0).Result, EFI_USB_ERR_STALL);
  EXPECT_EQ(Send(Keyboard, 0x02, 0x01, 0, 0x81, 0).Status, EFI_SUCCESS);
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 0).Bytes[2], 5);
  // Another error loses its report and halts nothing.
  Keyboard.FailNextInterrupt(EFI_USB_ERR_CRC);
  Keyboard.QueueReport({0, 0, 6, 0, 0, 0, 0, 0});
  Keyboard.QueueReport({0, 0, 7, 0, 0, 0, 0, 0});
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 0).Result, EFI_USB_ERR_CRC);
  // No halt to clear after a CRC error: key 6 is lost and the very next poll delivers key 7.
  EXPECT_EQ(Keyboard.PollInterrupt(0x81, 0).Bytes[2], 7);

  EFI_USB_ENDPOINT_DESCRIPTOR Endpoint;
  Keyboard.FailEndpointDescriptor(0);
  EXPECT_EQ(Keyboard.EndpointDescriptor(0, Endpoint), EFI_DEVICE_ERROR);
  // The injected failure covers index 0 only; an index past the last endpoint still reports
  // EFI_NOT_FOUND.
  EXPECT_EQ(Keyboard.EndpointDescriptor(1, Endpoint), EFI_NOT_FOUND);
}

} // namespace
