// SPDX-License-Identifier: BSD-2-Clause-Patent
// The bytes a device has no command for: each device refuses them with 0xFE
// from its own side and changes nothing, while arguments of two-byte
// commands stay arguments. The mouse's modes (stream acknowledged, remote
// refused) and the keyboard's missing set 3.
#include <algorithm>
#include <tuple>

#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Host = std::vector<HostByte>;

// The command bytes each device answers other than with 0xFE. The keyboard
// has an MF2 keyboard's commands and 0xEC; after 0xD4 the mouse has its own
// (remote mode 0xF0 and wrap mode aside) and, from the keyboard side, the
// keyboard's 0xED, 0xEE and 0xF7-0xFE.
// clang-format off
const Bytes KeyboardCommands = {0xEC, 0xED, 0xEE, 0xF0, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC,
                                0xFD, 0xFE, 0xFF};
const Bytes RoutedCommands   = {0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
// clang-format on

Bytes Outside(const Bytes &Commands)
{
  Bytes Rest;
  for (unsigned Byte = 0; Byte <= 0xFF; ++Byte) {
    if (std::find(Commands.begin(), Commands.end(), Byte) == Commands.end()) {
      Rest.push_back(static_cast<uint8_t>(Byte));
    }
  }
  return Rest;
}

// Everything a refused byte must leave as it was.
auto DeviceState()
{
  const KBC_DEVICE_STATE &D = gKbcDevice;
  return std::make_tuple(gKbc.KbcCommandByte, gKbc.KbcKbdDisabled, gKbc.KbcAuxDisabled, D.TypematicDelay,
                         D.TypematicInterval, D.MouseResolution, D.MouseScaling, D.MouseSampleRate,
                         D.MouseReportingDisabled, D.MouseReady, D.KbdScanningDisabled, D.KbdScanCodeSet,
                         KbcQueueCount(gKbcQueues.KbdDataQueue), KbcQueueCount(gKbcQueues.AuxDataQueue));
}

class KbcDeviceCommandsUnknownTest : public Ps2Fixture {
protected:
  // Both interfaces disabled with a scan code and a packet waiting, the
  // mouse set away from its defaults, the keyboard in set 1: a refusal that
  // flushed, reset or enabled anything would show.
  void SetUpDevices()
  {
    ToMouse({0xFF, 0xE8, 0x01, 0xE7, 0xF4});
    KeyboardCommand(0xF0, 0x01);
    DrainSides();
    Out(0x64, 0x60);
    // Both interfaces off, no interrupts, no translation; the interfaces
    // also where no device is present to follow the command byte.
    Out(0x60, 0x30);
    gKbc.KbcKbdDisabled = 1;
    gKbc.KbcAuxDisabled = 1;
    KbcQueueStore(gKbcQueues.KbdDataQueue, 0x1E);
    for (uint8_t Byte : {0x08, 0x01, 0x01}) {
      KbcQueueStore(gKbcQueues.AuxDataQueue, Byte);
    }
  }

  void KeyboardCommand(uint8_t Command, uint8_t Argument)
  {
    Out(0x60, Command);
    Out(0x60, Argument);
  }

  // Each byte outside the keyboard's commands, written to port 0x60, gives
  // Answer and changes nothing.
  void ExpectKeyboardRefusals(const Host &Answer)
  {
    SetUpDevices();
    const auto Before = DeviceState();
    for (uint8_t Byte : Outside(KeyboardCommands)) {
      SCOPED_TRACE(+Byte);
      Out(0x60, Byte);
      EXPECT_EQ(gKbc.KbcPending, 0);
      EXPECT_EQ(DrainSides(), Answer);
      EXPECT_EQ(DeviceState(), Before);
    }
  }
};

// Every byte outside the keyboard's commands gets 0xFE from its side, or,
// like the keyboard's own commands, nothing without a keyboard behind it.
TEST_F(KbcDeviceCommandsUnknownTest, KeyboardRefusesEveryByteOutsideItsCommandSet)
{
  PresentKeyboard();
  PresentMouse();
  ExpectKeyboardRefusals(Host{{0xFE, false}});
}

TEST_F(KbcDeviceCommandsUnknownTest, WithoutAKeyboardNothingAnswersTheBytesItRefuses)
{
  PresentMouse();
  ExpectKeyboardRefusals(Host{});
}

// The mouse refuses from its side whether or not one is connected, as it
// answers all of its commands; the refused byte ends the 0xD4 routing.
TEST_F(KbcDeviceCommandsUnknownTest, MouseRefusesEveryByteOutsideItsCommandSet)
{
  PresentKeyboard();
  for (bool Mouse : {false, true}) {
    SCOPED_TRACE(Mouse ? "mouse" : "no mouse");
    if (Mouse) {
      PresentMouse();
    }
    SetUpDevices();
    const auto Before = DeviceState();
    for (uint8_t Byte : Outside(RoutedCommands)) {
      SCOPED_TRACE(+Byte);
      ToMouse({Byte});
      EXPECT_EQ(gKbc.KbcPending, 0);
      EXPECT_FALSE(KbcAuxRouted());
      EXPECT_EQ(DrainSides(), (Host{{0xFE, true}}));
      EXPECT_EQ(DeviceState(), Before);
    }
  }
}

// An argument is taken by its command whatever its value, also one that as
// a command would be refused; the mouse's arguments with or without a
// second 0xD4.
TEST_F(KbcDeviceCommandsUnknownTest, ArgumentsAreNeverRefused)
{
  struct Case {
    bool ToAux;
    bool SecondD4;
    uint8_t Command;
    uint8_t Argument;
  };
  // clang-format off
  const Case Cases[] = {
    {false, false, 0xED, 0xE8}, {false, false, 0xF0, 0x01}, {false, false, 0xF0, 0x02}, {false, false, 0xF3, 0xEF},
    {false, false, 0xFB, 0xE1}, {false, false, 0xFC, 0xF1}, {false, false, 0xFD, 0xEA}, {false, false, 0xF0, 0x00},
    {true,  true,  0xE8, 0xE1}, {true,  false, 0xE8, 0x10}, {true,  true,  0xF3, 0xF1}, {true,  false, 0xF3, 0xE2},
  };
  // clang-format on
  PresentKeyboard();
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << +C.Command << " " << +C.Argument);
    if (C.SecondD4) {
      ToMouse({C.Command, C.Argument});
    } else if (C.ToAux) {
      ToMouse({C.Command});
      Out(0x60, C.Argument);
    } else {
      KeyboardCommand(C.Command, C.Argument);
    }
    EXPECT_EQ(gKbc.KbcPending, 0);
    const Host Read = DrainSides();
    ASSERT_GE(Read.size(), 2u);
    EXPECT_EQ(Read[0], (HostByte{0xFA, C.ToAux}));
    EXPECT_EQ(Read[1], (HostByte{0xFA, C.ToAux}));
  }
}

// Stream mode is the mouse's only mode: 0xEA acknowledges and packets keep
// coming unasked.
TEST_F(KbcDeviceCommandsUnknownTest, StreamModeIsAcknowledgedAndChangesNothing)
{
  PresentMouse();
  ToMouse({0xF6, 0xE8, 0x03, 0xF4});
  DrainSides();
  const auto Before = DeviceState();
  ToMouse({0xEA});
  EXPECT_FALSE(KbcAuxRouted());
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}}));
  EXPECT_EQ(DeviceState(), Before);
  MouseReport(0x01, 0x05, 0x00);
  EXPECT_EQ(DrainSides(), (Host{{0x09, true}, {0x05, true}, {0x00, true}}));
}

// Remote mode is refused: 0xF0 after 0xD4 takes no data byte, touches
// neither the keyboard's set nor the mouse, and the mouse stays in stream
// mode (status bit 6 clear, packets unasked, 0xEB as before).
TEST_F(KbcDeviceCommandsUnknownTest, RemoteModeIsRefusedAndTheMouseStaysInStreamMode)
{
  PresentKeyboard();
  PresentMouse();
  ToMouse({0xF6, 0xF4});
  DrainSides();
  const auto Before = DeviceState();
  ToMouse({0xF0});
  EXPECT_EQ(gKbc.KbcPending, 0);
  EXPECT_FALSE(KbcAuxRouted());
  EXPECT_EQ(DrainSides(), (Host{{0xFE, true}}));
  EXPECT_EQ(DeviceState(), Before);

  ToMouse({0xEB}); // a command, not the data byte of a scan-code set
  EXPECT_EQ(DrainSides(), (Host{{0xFA, true}, {0x08, true}, {0x00, true}, {0x00, true}}));
  ToMouse({0xE9});
  const Host Status = DrainSides();
  ASSERT_EQ(Status.size(), 4u);
  EXPECT_EQ(Status[1].Value & 0x40, 0) << "remote mode shown";
  MouseReport(0x00, 0xFE, 0x00);
  EXPECT_EQ(DrainSides(), (Host{{0x18, true}, {0xFF, true}, {0x00, true}})); // -2 at resolution 2
}

// The keyboard has sets 1 and 2 only. A request for any other set (3, or a
// byte that names none) is acknowledged as a command and refused as an
// argument; the set stays, its query answers it, and keys keep coming in it.
TEST_F(KbcDeviceCommandsUnknownTest, UnknownScanCodeSetIsRefusedAndTheSetStays)
{
  struct Set {
    uint8_t Number;
    Bytes AKey; // make and break of A, untranslated
  };
  const Set Sets[] = {{0x01, {0x1E, 0x9E}}, {0x02, {0x1C, 0xF0, 0x1C}}};
  PresentKeyboard();
  Out(0x64, 0x60);
  Out(0x60, 0x00); // translation off: the keyboard's own codes
  for (const Set &Current : Sets) {
    for (uint8_t Argument : {uint8_t{0x03}, uint8_t{0x04}, uint8_t{0x71}, uint8_t{0x83}, uint8_t{0xFF}}) {
      SCOPED_TRACE(testing::Message() << "set " << +Current.Number << ", argument " << std::hex << +Argument);
      KeyboardCommand(0xF0, Current.Number);
      ASSERT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA}));
      KeyboardCommand(0xF0, Argument);
      EXPECT_EQ(gKbc.KbcPending, 0);
      EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFE}));
      KeyboardCommand(0xF0, 0x00);
      EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA, Current.Number}));
      Keys(0, {0x04});
      Keys(0);
      EXPECT_EQ(KeyboardBytes(), Current.AKey);
    }
  }
}

} // namespace
