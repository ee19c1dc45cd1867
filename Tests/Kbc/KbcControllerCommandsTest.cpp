// SPDX-License-Identifier: BSD-2-Clause-Patent
// The controller command set at port 0x64, as a legacy host sees it.
#include <cstring>

#include "KbcFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcControllerCommandsTest : public KbcFixture {};

TEST_F(KbcControllerCommandsTest, ReadCommandByteAnswersFromTheKeyboardSide)
{
  MouseSends({0x08});
  In(0x60); // leaves bit 5 set
  Command(0x20);
  EXPECT_FALSE(AuxSide());
  EXPECT_EQ(DrivenIrq(), 1u);
  EXPECT_EQ(Drain(), Bytes{0x41});
}

TEST_F(KbcControllerCommandsTest, ReadCommandByteGoesAheadOfAnUnreadScanCode)
{
  KeyboardSends({0x1E});
  Command(0x20);
  EXPECT_EQ(Drain(), (Bytes{0x41, 0x1E}));
}

TEST_F(KbcControllerCommandsTest, WriteCommandByteSetsInterruptsAndInterfacesOfPresentDevices)
{
  PresentKeyboard();
  PresentMouse();
  Command(0xAD);
  Command(0xA7);
  Command(0x60);
  Data(0x03);
  EXPECT_EQ(gKbc.KbcKbdDisabled, 0);
  EXPECT_EQ(gKbc.KbcAuxDisabled, 0);
  Command(0x20);
  EXPECT_EQ(Drain(), Bytes{0x03});
  MouseSends({0x08});
  EXPECT_EQ(DrivenIrq(), 12u);

  Command(0x60);
  Data(0x30);
  EXPECT_EQ(gKbc.KbcKbdDisabled, 1);
  EXPECT_EQ(gKbc.KbcAuxDisabled, 1);
}

// The interrupt of a waiting byte follows its side's enable bit, as the
// controller's gated outputs do; the other side's bit changes nothing. The
// PCH's register is written only when a line changes: every write is a port
// access the SMI pays for.
TEST_F(KbcControllerCommandsTest, WriteCommandByteGatesAWaitingByteIrq)
{
  struct Case {
    bool Aux;
    uint8_t Before, After;
    unsigned Driven;
    uint64_t RegisterWrites;
  };
  // clang-format off
  const Case Cases[] = {
    {false, 0x40, 0x41, 1, 1},  {false, 0x41, 0x40, 0, 1}, {false, 0x40, 0x42, 0, 0},
    {true, 0x40, 0x42, 12, 1},  {true, 0x42, 0x40, 0, 1},  {true, 0x41, 0x43, 12, 1},
    {true, 0x40, 0x41, 0, 0},   {false, 0x41, 0x03, 1, 0}, {true, 0x42, 0x63, 12, 0},
  };
  // clang-format on
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << (C.Aux ? "aux " : "kbd ") << std::hex << int(C.Before) << " -> " << int(C.After));
    Drain();
    Command(0x60);
    Data(C.Before);
    C.Aux ? MouseSends({0x08}) : KeyboardSends({0x1E});
    Command(0x60);
    const uint64_t WritesBefore = Vp.Seam.PortWrites;
    Data(C.After);
    EXPECT_EQ(Vp.Seam.PortWrites - WritesBefore, C.RegisterWrites);
    EXPECT_EQ(DrivenIrq(), C.Driven);
    EXPECT_TRUE(OutputFull());
  }
}

TEST_F(KbcControllerCommandsTest, WriteCommandByteLeavesTheFlagsOfAbsentDevices)
{
  Command(0x60);
  Data(0x30);
  EXPECT_EQ(gKbc.KbcCommandByte, 0x30);
  EXPECT_EQ(gKbc.KbcKbdDisabled, 0);
  EXPECT_EQ(gKbc.KbcAuxDisabled, 0);
}

// 0xAA answers 0x55, ends a wait, and resets nothing else.
TEST_F(KbcControllerCommandsTest, SelfTestChangesNothingButThePendingWord)
{
  PresentKeyboard();
  Command(0xAD);
  Command(0x60);
  Data(0x72);
  Store(gKbcQueues.KbdDataQueue, {0x1E});
  Store(gKbcQueues.AuxDataQueue, {0x08});
  Store(gKbcQueues.AuxReplyQueue, {0xFA});
  gKbc.KbcAuxDisabled = 1;
  gKbc.KbcPending = 0x60ED;

  Command(0xAA);
  EXPECT_EQ(gKbc.KbcPending, 0);
  EXPECT_EQ(gKbc.KbcCommandByte, 0x72);
  EXPECT_EQ(gKbc.KbcKbdDisabled, 1);
  EXPECT_EQ(gKbc.KbcAuxDisabled, 1);
  EXPECT_EQ(Held(gKbcQueues.KbdDataQueue), Bytes{0x1E});
  EXPECT_EQ(Held(gKbcQueues.AuxDataQueue), Bytes{0x08});
  EXPECT_EQ(Held(gKbcQueues.AuxReplyQueue), Bytes{0xFA});
  EXPECT_EQ(Drain(), (Bytes{0x55, 0xFA}));
}

TEST_F(KbcControllerCommandsTest, KeyboardInterfaceTestAnswersOnceAKeyboardWasEverConnected)
{
  Command(0xAB);
  EXPECT_FALSE(OutputFull());
  PresentKeyboard();
  Command(0xAB);
  EXPECT_FALSE(AuxSide());
  EXPECT_EQ(Drain(), Bytes{0x00});
}

// 0xA9 answers every time, with or without 0xD4 before it, mouse or not.
TEST_F(KbcControllerCommandsTest, AuxInterfaceTestAlwaysAnswersFromTheAuxSide)
{
  for (bool Routed : {false, true}) {
    SCOPED_TRACE(Routed ? "after 0xD4" : "alone");
    gKbc.KbcPending = 0x60F3;
    if (Routed) {
      Command(0xD4);
    }
    Command(0xA9);
    EXPECT_EQ(gKbc.KbcPending, 0);
    EXPECT_TRUE(AuxSide());
    EXPECT_EQ(DrivenIrq(), 0u); // IRQ12 is off in the load-time command byte
    EXPECT_EQ(Drain(), Bytes{0x00});
  }
  gKbc.KbcCommandByte = 0x43;
  Command(0xA9);
  EXPECT_EQ(DrivenIrq(), 12u);
}

struct InterfaceCase {
  uint8_t Command;
  uint8_t Present;
  UINT8 KBC_CONTROLLER_STATE::*Flag;
  uint8_t Bit;
  bool Disables;
};

constexpr InterfaceCase InterfaceCases[] = {
  {0xAD, KbcKeyboardConnected, &KBC_CONTROLLER_STATE::KbcKbdDisabled, KbcCmdByteKbdDisabled, true},
  {0xAE, KbcKeyboardConnected, &KBC_CONTROLLER_STATE::KbcKbdDisabled, KbcCmdByteKbdDisabled, false},
  {0xA7, KbcMouseConnected, &KBC_CONTROLLER_STATE::KbcAuxDisabled, KbcCmdByteAuxDisabled, true},
  {0xA8, KbcMouseConnected, &KBC_CONTROLLER_STATE::KbcAuxDisabled, KbcCmdByteAuxDisabled, false},
};

// The command byte follows every time; the flag only for a present device.
TEST_F(KbcControllerCommandsTest, InterfaceCommandsSetCommandByteAndPresentDevicesFlag)
{
  for (const InterfaceCase &C : InterfaceCases) {
    for (uint8_t Present : {uint8_t{0}, C.Present}) {
      SCOPED_TRACE(testing::Message() << std::hex << int(C.Command) << (Present ? " present" : " absent"));
      gKbc.KbcDevicePresent = Present;
      gKbc.KbcCommandByte = C.Disables ? 0x00 : 0xFF;
      gKbc.*C.Flag = C.Disables ? 0 : 1;
      Command(C.Command);
      EXPECT_EQ(gKbc.KbcCommandByte, C.Disables ? C.Bit : static_cast<uint8_t>(0xFF & ~C.Bit));
      EXPECT_EQ(gKbc.*C.Flag, Present ? (C.Disables ? 1 : 0) : (C.Disables ? 0 : 1));
    }
  }
}

TEST_F(KbcControllerCommandsTest, DisabledKeyboardHoldsScanCodesUntilEnabled)
{
  PresentKeyboard();
  Command(0xAD);
  KeyboardSends({0x1E, 0x9E});
  EXPECT_FALSE(OutputFull());
  Command(0xAE);
  EXPECT_EQ(gKbc.KbcOutputByte, 0x1E); // loaded at once
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x9E}));
}

TEST_F(KbcControllerCommandsTest, DisabledMouseHoldsItsBytesUntilEnabled)
{
  PresentMouse();
  Command(0xA7);
  MouseSends({0x08, 0x01, 0x02});
  EXPECT_FALSE(OutputFull());
  Command(0xA8);
  EXPECT_TRUE(AuxSide());
  EXPECT_EQ(Drain(), (Bytes{0x08, 0x01, 0x02}));
}

TEST_F(KbcControllerCommandsTest, EnableWhileADeviceCommandWaitsLoadsNothing)
{
  PresentKeyboard();
  Command(0xAD);
  KeyboardSends({0x1E});
  gKbc.KbcPending = 0x60ED;
  Command(0xAE);
  EXPECT_FALSE(OutputFull());
  EXPECT_EQ(Held(gKbcQueues.KbdDataQueue), Bytes{0x1E});
}

TEST_F(KbcControllerCommandsTest, DisablingAnAbsentKeyboardStopsNothing)
{
  Command(0xAD);
  EXPECT_EQ(gKbc.KbcCommandByte & KbcCmdByteKbdDisabled, KbcCmdByteKbdDisabled);
  KeyboardSends({0x1E});
  EXPECT_EQ(Drain(), Bytes{0x1E});
}

// Only the A20 line changes; the other bits of port 0x92 stay as they were.
TEST_F(KbcControllerCommandsTest, WriteOutputPortDrivesA20Only)
{
  const struct {
    uint8_t Before;
    uint8_t Data;
    uint8_t After;
    // clang-format off
  } Cases[] = {
    {0x00, 0xDF, 0x02}, {0x02, 0xDD, 0x00}, {0x51, 0xDF, 0x53}, {0x53, 0x01, 0x51},
    {0x50, 0xFE, 0x52}, {0xFF, 0x00, 0xFD},
  };
  // clang-format on
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(C.Before) << " with " << int(C.Data));
    Out(0x92, C.Before);
    Command(0xD1);
    Data(C.Data);
    EXPECT_EQ(In(0x92), C.After);
  }
  EXPECT_EQ(Vp.Reset.Resets, 0u);
  EXPECT_FALSE(OutputFull());
}

TEST_F(KbcControllerCommandsTest, A20CommandsOfOtherControllersChangeNothing)
{
  Out(0x92, 0x02);
  Command(0xDD);
  EXPECT_EQ(In(0x92), 0x02);
  Out(0x92, 0x00);
  Command(0xDF);
  EXPECT_EQ(In(0x92), 0x00);
}

// The echo comes out at once for a host that polls the status port.
TEST_F(KbcControllerCommandsTest, WriteOutputBufferEchoesFromItsSide)
{
  gKbc.KbcCommandByte = 0x43;
  Command(0xD2);
  Data(0x1E);
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull);
  EXPECT_EQ(DrivenIrq(), 1u);
  EXPECT_EQ(Drain(), Bytes{0x1E});

  Command(0xD3);
  Data(0x5A);
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull | KbcStatusAuxData);
  EXPECT_EQ(DrivenIrq(), 12u);
  EXPECT_EQ(Drain(), Bytes{0x5A});
}

// The echo comes out whatever holds the data queues back, ahead of the data
// waiting, and no copy of it stays behind. The probe of the mouse port that
// OS drivers run with both interfaces disabled depends on it.
TEST_F(KbcControllerCommandsTest, EchoComesOutAtOnceWhateverHoldsDataBack)
{
  PresentKeyboard();
  PresentMouse();
  KbcQueueStore(gKbcQueues.AuxDataQueue, 0x08);
  KbcQueueStore(gKbcQueues.KbdDataQueue, 0x1E);
  Command(0xAD);
  Command(0xA7);
  Vp.Pics.Begin(1); // inside the host's IRQ1 handler as well
  Command(0xD3);
  Data(0x5A);
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull | KbcStatusAuxData);
  EXPECT_EQ(In(0x60), 0x5A);
  EXPECT_FALSE(OutputFull());
  EXPECT_EQ(Held(gKbcQueues.AuxDataQueue), Bytes{0x08});
  Command(0xD2);
  Data(0xAA);
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull);
  EXPECT_EQ(In(0x60), 0xAA);
  EXPECT_EQ(Held(gKbcQueues.KbdDataQueue), Bytes{0x1E});
  Vp.Pics.End(1);
}

// An unread byte in the output buffer is not lost: it goes back to the front
// of its queue and follows the echo.
TEST_F(KbcControllerCommandsTest, EchoPutsAnUnreadByteBackInFrontOfItsQueue)
{
  Command(0xAA);
  Command(0xD2);
  Data(0x1E);
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x55}));

  PresentMouse();
  KbcQueueStore(gKbcQueues.AuxDataQueue, 0x09);
  KbcQueueStore(gKbcQueues.AuxDataQueue, 0x01);
  KbcRefillOutputBuffer(); // 0x09 loaded, unread
  Command(0xD3);
  Data(0x5A);
  EXPECT_EQ(Drain(), (Bytes{0x5A, 0x09, 0x01}));
}

TEST_F(KbcControllerCommandsTest, ResetPulsesAHardResetThroughCf9)
{
  for (uint8_t Before : {0x00, 0x04, 0x08, 0x0E}) {
    SCOPED_TRACE(testing::Message() << "0xCF9 held " << std::hex << int(Before));
    Out(0xCF9, Before);
    const unsigned Resets = Vp.Reset.Resets;
    Command(0xFE);
    EXPECT_EQ(Vp.Reset.Resets, Resets + 1);
    EXPECT_TRUE(Vp.Reset.HardReset);
    EXPECT_EQ(In(0xCF9), (Before & 0x08) | 0x06); // bit 3 written back as read
    EXPECT_FALSE(OutputFull());
  }
}

// Every command byte without an effect of its own: no reply, no wait, no
// state change, only KbcLastCommand records it.
TEST_F(KbcControllerCommandsTest, EveryOtherCommandOnlyRecordsItself)
{
  auto HasEffect = [](unsigned C) {
    return C == 0x20 || (C >= 0x60 && C <= 0x7F) || (C >= 0xA7 && C <= 0xAB) || C == 0xAD || C == 0xAE ||
           C == 0xB8 || C == 0xBB || (C >= 0xD1 && C <= 0xD3) || C == 0xFE;
  };
  PresentKeyboard();
  PresentMouse();
  Out(0x92, 0x02);
  Out(0xCF9, 0x00);
  for (unsigned C = 0; C <= 0xFF; ++C) {
    if (HasEffect(C)) {
      continue;
    }
    SCOPED_TRACE(testing::Message() << "command " << std::hex << C);
    KBC_CONTROLLER_STATE Before = gKbc;
    const KBC_QUEUES QueuesBefore = gKbcQueues;
    Command(static_cast<uint8_t>(C));
    Before.KbcInputByte = static_cast<uint8_t>(C);
    Before.KbcLastCommand = static_cast<uint8_t>(C);
    Before.KbcStatus |= KbcStatusLastWasCmd;
    EXPECT_TRUE(SameController(Before, gKbc));
    EXPECT_EQ(std::memcmp(&QueuesBefore, &gKbcQueues, sizeof QueuesBefore), 0);
    EXPECT_EQ(In(0x92), 0x02);
    EXPECT_EQ(Vp.Reset.Resets, 0u);
  }
}

} // namespace
