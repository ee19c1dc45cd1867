// SPDX-License-Identifier: BSD-2-Clause-Patent
// The edges of the device commands: routing that a controller command
// between two bytes takes away, data bytes that look like commands, replies
// that meet unread bytes, and the state that the mouse reports.
#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Host = std::vector<HostByte>;

class KbcDeviceCommandsEdgeTest : public Ps2Fixture {};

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
  EXPECT_EQ(gKbcDevice.TypematicDelay, PmCounts(1, 2)) << "500 ms";
  EXPECT_EQ(gKbcDevice.TypematicInterval, PmCounts(1, 30)) << "30 a second";
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0xFA, false}}));
}

// 0xD4 routes one byte to the mouse, whatever it is: a byte the mouse
// refuses (or 0xEA, which it acknowledges) ends the routing as any command.
TEST_F(KbcDeviceCommandsEdgeTest, RoutingEndsWithTheByteTheMouseRefuses)
{
  for (uint8_t Routed : {uint8_t{0x10}, uint8_t{0xE5}, uint8_t{0xEA}, uint8_t{0xEF}, uint8_t{0xF1}}) {
    SCOPED_TRACE(+Routed);
    Out(0x64, 0xD4);
    Out(0x60, Routed);
    Out(0x60, 0xF2);
    const uint8_t Answer = Routed == 0xEA ? 0xFA : 0xFE;
    EXPECT_EQ(DrainSides(), (Host{{Answer, true}, {0xFA, false}, {0xAB, false}, {0x41, false}}));
  }
}

// Without the routing they reach the keyboard, and with none connected
// nothing answers.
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

TEST_F(KbcDeviceCommandsEdgeTest, TypematicValuesAreThePs2TimesOfEveryCode)
{
  PresentKeyboard();
  // A PS/2 keyboard's repeats per second by rate code (bits 0-4), as its
  // data sheet lists them, and the delay by code (bits 5-6).
  const double PerSecond[32] = {30.0, 26.7, 24.0, 21.8, 20.0, 18.5, 17.1, 16.0, 15.0, 13.3, 12.0,
                                10.9, 10.0, 9.2, 8.6, 8.0, 7.5, 6.7, 6.0, 5.5, 5.0, 4.6,
                                4.3, 4.0, 3.7, 3.3, 3.0, 2.7, 2.5, 2.3, 2.1, 2.0};
  const double DelayMs[4] = {250, 500, 750, 1000};
  for (unsigned Data = 0; Data <= 0xFF; ++Data) {
    SCOPED_TRACE(Data);
    gKbcDevice.TypematicDelay = 99;
    gKbcDevice.TypematicInterval = 99;
    Out(0x60, 0xF3);
    Out(0x60, static_cast<uint8_t>(Data));
    ASSERT_EQ(DrainSides(), (Host{{0xFA, false}, {0xFA, false}}));
    EXPECT_NEAR(gKbcDevice.TypematicDelay * 1000.0 / vp::PchModel::PmTimerHz, DelayMs[(Data >> 5) & 3], 0.001);
    EXPECT_NEAR(double(vp::PchModel::PmTimerHz) / gKbcDevice.TypematicInterval, PerSecond[Data & 0x1F], 0.06) << "the data sheet rounds to a tenth";
  }
}

TEST_F(KbcDeviceCommandsEdgeTest, AcknowledgeOfAFirstByteGoesAheadOfAnUnreadScanCode)
{
  PresentKeyboard();
  Keys(0, {0x04}); // 1E loaded, not read
  Out(0x60, 0xED);
  EXPECT_EQ(In(0x60), 0xFA);
  Keys(0); // 1E and 9E wait while the LED byte is awaited
  EXPECT_EQ(Status() & KbcStatusOutputFull, 0);
  Out(0x60, 0x02);
  ASSERT_FALSE(UsbKeyboard.Leds.empty());
  EXPECT_EQ(UsbKeyboard.Leds.back(), 0x01); // Num Lock, in the HID order
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0x1E, 0x9E}));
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

  MouseReport(0x01, 0x00, 0x00); // loaded, not read: the packet follows the resent byte whole
  Out(0x60, 0xFE);
  EXPECT_EQ(DrainSides(), (Host{{0x09, false}, {0x09, true}, {0x00, true}, {0x00, true}}));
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
