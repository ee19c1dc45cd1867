// SPDX-License-Identifier: BSD-2-Clause-Patent
// The edges of the device commands: routing that a controller command
// between two bytes takes away, data bytes that look like commands, replies
// that meet unread bytes, and the state that the mouse reports.
#include "Ps2Bench.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Host = std::vector<HostByte>;

class KbcDeviceCommandsEdgeTest : public Ps2Bench {};

TEST_F(KbcDeviceCommandsEdgeTest, ResolutionByteWithoutTheRoutingIsLostAndTheCommandWaitsOn)
{
  ToMouse({0xE8});
  Out(0x64, 0xAD); // leaves the pending command alone
  Out(0x60, 0x03);
  EXPECT_EQ(gKbcDevice.MouseResolution, 2);
  EXPECT_EQ(gKbc.KbcPending, 0x60E8);
  EXPECT_EQ(gKbc.KbcLastCommand, 0);
  Out(0x60, 0xF2); // still taken as the data byte: no identify
  EXPECT_EQ(gKbc.KbcPending, 0x60E8);
  ToMouse({0x01});
  EXPECT_EQ(gKbcDevice.MouseResolution, 1);
  EXPECT_EQ(gKbc.KbcPending, 0);
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0xFA, true}}));
}

TEST_F(KbcDeviceCommandsEdgeTest, SampleRateByteWithoutTheRoutingSetsTheTypematicValues)
{
  ToMouse({0xF3});
  Out(0x64, 0xAD);
  Out(0x60, 0x20);
  EXPECT_EQ(gKbc.KbcPending, 0);
  EXPECT_EQ(gKbcDevice.MouseSampleRate, 0x7D);
  EXPECT_EQ(gKbcDevice.TypematicDelay, 7u);
  EXPECT_EQ(gKbcDevice.TypematicInterval, 4u);
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0xFA, false}}));
}

TEST_F(KbcDeviceCommandsEdgeTest, RoutingOutlivesIgnoredBytesAndEmptySlots)
{
  for (uint8_t Skipped : {uint8_t{0x10}, uint8_t{0xE5}, uint8_t{0xEA}, uint8_t{0xEF}, uint8_t{0xF1}}) {
    SCOPED_TRACE(+Skipped);
    Out(0x64, 0xD4);
    Out(0x60, Skipped);
    Out(0x60, 0xF2);
    EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0x00, true}}));
    Out(0x60, 0xF2); // one device command per 0xD4
    EXPECT_EQ(DrainSides(), (Host{{0xFA, false}, {0xAB, false}, {0x41, false}}));
  }
}

TEST_F(KbcDeviceCommandsEdgeTest, MouseCommandsWithoutTheRoutingDoNothing)
{
  ToMouse({0xFF});
  DrainSides();
  for (uint8_t Command = 0xE6; Command <= 0xEB; ++Command) {
    Out(0x60, Command);
    Out(0x60, 0x00);
  }
  EXPECT_EQ(DrainSides(), Host{});
  EXPECT_EQ(gKbcDevice.MouseScaling, 0);
  EXPECT_EQ(gKbcDevice.MouseResolution, 2);
  EXPECT_EQ(gKbc.KbcPending, 0);
}

TEST_F(KbcDeviceCommandsEdgeTest, TypematicValuesFollowTheDelayAndRateCodesAboveTheirFloors)
{
  PresentKeyboard();
  // Ticks by delay code (bits 5-6) and by rate code (bits 0-4); 0 = the
  // value below the floor, which leaves the setting alone.
  const uint32_t DelayTicks[4] = {0, 7, 11, 15};
  auto IntervalTicks = [](unsigned Rate) -> uint32_t {
    if (Rate <= 13) return 0;
    if (Rate <= 15) return 4;
    if (Rate <= 19) return 5;
    if (Rate <= 21) return 7;
    if (Rate <= 24) return 8;
    if (Rate <= 27) return 11;
    return 17;
  };
  for (unsigned Data = 0; Data <= 0xFF; ++Data) {
    SCOPED_TRACE(Data);
    gKbcDevice.TypematicDelay = 99;
    gKbcDevice.TypematicInterval = 99;
    Out(0x60, 0xF3);
    Out(0x60, static_cast<uint8_t>(Data));
    ASSERT_EQ(DrainSides(), (Host{{0xFA, false}, {0xFA, false}}));
    const uint32_t Delay = DelayTicks[(Data >> 5) & 3];
    const uint32_t Interval = IntervalTicks(Data & 0x1F);
    EXPECT_EQ(gKbcDevice.TypematicDelay, Delay == 0 ? 99u : Delay);
    EXPECT_EQ(gKbcDevice.TypematicInterval, Interval == 0 ? 99u : Interval);
  }
}

TEST_F(KbcDeviceCommandsEdgeTest, AcknowledgeOfAFirstByteTakesThePlaceOfAnUnreadScanCode)
{
  PresentKeyboard();
  Keys(0, {0x04}); // 1E loaded, not read
  Out(0x60, 0xED);
  EXPECT_EQ(In(0x60), 0xFA);
  Keys(0); // 9E waits while the LED byte is awaited
  EXPECT_EQ(Status() & KbcStatusOutputFull, 0);
  Out(0x60, 0x02);
  ASSERT_FALSE(UsbKeyboard.Leds.empty());
  EXPECT_EQ(UsbKeyboard.Leds.back(), 0x01); // Num Lock, in the HID order
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0x9E}));
}

TEST_F(KbcDeviceCommandsEdgeTest, SetKeyTypematicDropsTheScanCodesAtBothBytes)
{
  PresentKeyboard();
  Out(0x60, 0xFB);
  Keys(0, {0x04}); // waits: a command awaits its data byte
  Out(0x60, 0x1E);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA}));
  EXPECT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 0);
}

TEST_F(KbcDeviceCommandsEdgeTest, KeyboardResetDropsTheRepliesStillWaiting)
{
  PresentKeyboard();
  Out(0x60, 0xF2); // FA loaded, AB 41 waiting
  Out(0x60, 0xFF);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA, 0xAA}));
  EXPECT_EQ(UsbKeyboard.Leds, (Bytes{0x07, 0x00}));
}

TEST_F(KbcDeviceCommandsEdgeTest, ReadDataAnswersTheLastPacketThroughTheDataQueue)
{
  ToMouse({0xEB});
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0x08, true}, {0x00, true}, {0x00, true}}));

  ToMouse({0xF6, 0xF4});
  DrainSides();
  PresentMouse();
  Out(0x64, 0xA7);
  MouseReport(0x01, 0x02, 0x00);
  MouseReport(0x02, 0x04, 0xFC);
  ToMouse({0xEB});
  Out(0x64, 0xA8);
  Bytes Read;
  for (const HostByte &Byte : DrainSides()) {
    EXPECT_TRUE(Byte.FromAux);
    Read.push_back(Byte.Value);
  }
  EXPECT_EQ(Read, (Bytes{0xFA, 0x0A, 0x02, 0x02, 0x09, 0x01, 0x00, 0x0A, 0x02, 0x02}));
}

TEST_F(KbcDeviceCommandsEdgeTest, StatusRequestShowsReportingScalingResolutionAndSampleRate)
{
  // Before any reset the sample rate is the load-time 125.
  ToMouse({0xE9});
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0x20, true}, {0x02, true}, {0x7D, true}}));
  // A reset mouse: reporting off, resolution 2, 100 samples per second.
  ToMouse({0xFF, 0xE9});
  // clang-format off
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0xAA, true}, {0x00, true},
                                {0xFA, true}, {0x00, true}, {0x02, true}, {0x64, true}}));
  ToMouse({0xE7, 0xF4, 0xE9});
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0xFA, true}, {0xFA, true}, {0x30, true}, {0x02, true}, {0x64, true}}));
  ToMouse({0xF3, 0x28, 0xF5, 0xE9});                  // disable keeps the rate and turns reporting off
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0xFA, true}, {0xFA, true},
                                {0xFA, true}, {0x00, true}, {0x02, true}, {0x28, true}}));
  ToMouse({0xF4, 0xE8, 0x00, 0xF6, 0xE9});            // set defaults puts back the reset state
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0xFA, true}, {0xFA, true}, {0xFA, true},
                                {0xFA, true}, {0x00, true}, {0x02, true}, {0x64, true}}));
  // clang-format on
}

TEST_F(KbcDeviceCommandsEdgeTest, ResendRepeatsTheLastLoadedByteFromTheKeyboardSide)
{
  PresentKeyboard();
  ToMouse({0xF6, 0xF4});
  DrainSides();
  MouseReport(0x01, 0x00, 0x00);
  EXPECT_EQ(DrainSides(), (Host{{0x09, true}, {0x00, true}, {0x00, true}}));
  Out(0x60, 0xFE);
  EXPECT_EQ(DrainSides(), (Host{{0x00, false}}));

  MouseReport(0x01, 0x00, 0x00); // loaded, not read
  Out(0x60, 0xFE);
  EXPECT_EQ(DrainSides(), (Host{{0x09, false}, {0x00, true}, {0x00, true}}));
}

TEST_F(KbcDeviceCommandsEdgeTest, MouseRepliesRaiseIrq12WhenTheCommandByteAllowsIt)
{
  ToMouse({0xF2});
  EXPECT_EQ(Vp.DrivenIrq(), 0u);
  DrainSides();
  Out(0x64, 0x60);
  Out(0x60, 0x43);
  ToMouse({0xF2});
  EXPECT_EQ(Status() & KbcStatusAuxData, KbcStatusAuxData);
  EXPECT_EQ(Vp.DrivenIrq(), 12u);
}

} // namespace

namespace {

// A driver disables the keyboard while it probes it and expects silence: a
// key pressed meanwhile is lost, not delivered after the enable.
TEST_F(KbcDeviceCommandsEdgeTest, DisabledKeyboardSendsNothingUntilEnabled)
{
  PresentKeyboard();
  Out(0x60, 0xF5);
  EXPECT_EQ(KeyboardBytes(), Bytes{0xFA});
  Keys(0, {0x04});
  Keys(0);
  Out(0x60, 0xF2);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xAB, 0x41}));
  Out(0x60, 0xF6); // set defaults does not start it
  Keys(0, {0x05});
  EXPECT_EQ(KeyboardBytes(), Bytes{0xFA});

  Out(0x60, 0xF4);
  EXPECT_EQ(KeyboardBytes(), Bytes{0xFA});
  Keys(0); // B was pressed unseen: its release is all there is
  Keys(0, {0x06});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xB0, 0x2E}));

  Out(0x60, 0xF5);
  Out(0x60, 0xFF); // a reset keyboard scans again
  Keys(0, {0x07});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA, 0xAA, 0xAE, 0x20}));
}

// A key that repeats when the keyboard is disabled stops repeating.
TEST_F(KbcDeviceCommandsEdgeTest, DisablingTheKeyboardStopsTheRepeat)
{
  PresentKeyboard();
  Keys(0, {0x04});
  Out(0x60, 0xF5);
  KeyboardBytes();
  for (int i = 0; i < 40; ++i) {
    Tick();
  }
  EXPECT_EQ(KeyboardBytes(), Bytes{});
  Out(0x60, 0xF4);
  for (int i = 0; i < 40; ++i) {
    Tick();
  }
  EXPECT_EQ(KeyboardBytes(), Bytes{0xFA});
}

} // namespace
