// SPDX-License-Identifier: BSD-2-Clause-Patent
// The pending-command word and the 0xD4 routing: which byte goes where.
#include "KbcFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcDispatchTest : public KbcFixture {};

struct TwoByteCommand {
  uint8_t Command;
  uint16_t Pending;
};

// clang-format off
constexpr TwoByteCommand SwallowingCommands[] = {
  {0x61, 0x6461}, {0x6C, 0x6461}, {0x7F, 0x6461}, {0xB8, 0x64B8}, {0xBB, 0x64BB},
};
// clang-format on

// The next byte, written to either port, is the data byte and nothing else:
// 0xAA as data must not run a self-test, and the 0xAA after it must.
TEST_F(KbcDispatchTest, SwallowingCommandsTakeExactlyOneByteFromEitherPort)
{
  for (const TwoByteCommand &C : SwallowingCommands) {
    for (uint16_t Port : {0x60, 0x64}) {
      SCOPED_TRACE(testing::Message() << "command " << std::hex << int(C.Command) << " data at " << Port);
      Command(C.Command);
      EXPECT_EQ(gKbc.KbcPending, C.Pending);
      Out(Port, 0xAA);
      EXPECT_EQ(gKbc.KbcPending, 0);
      EXPECT_FALSE(OutputFull());
      EXPECT_EQ(gKbc.KbcLastCommand, 0xAA);
      EXPECT_EQ(gKbc.KbcCommandByte, 0x41);
      Command(0xAA);
      EXPECT_EQ(Drain(), Bytes{0x55});
    }
  }
}

TEST_F(KbcDispatchTest, CommandByteWrittenThroughTheCommandPort)
{
  Command(0x60);
  Command(0xAE);
  EXPECT_EQ(gKbc.KbcCommandByte, 0xAE);
  EXPECT_EQ(gKbc.KbcLastCommand, 0xAE);
  Command(0x20);
  EXPECT_EQ(Drain(), Bytes{0xAE});
}

TEST_F(KbcDispatchTest, DataByteD4OfATwoByteCommandRoutesTheNextDeviceCommand)
{
  Command(0x60);
  Data(0xD4);
  EXPECT_EQ(gKbc.KbcCommandByte, 0xD4);
  EXPECT_TRUE(KbcAuxRouted());
  KbcClearLastCommand();
  EXPECT_FALSE(KbcAuxRouted());
}

// A byte that names no device command is a command all the same: the
// device it reaches refuses it, and it takes the 0xD4 routing with it.
TEST_F(KbcDispatchTest, BytesThatNameNoCommandAreRefusedAndEndTheRouting)
{
  for (unsigned Byte = 0x00; Byte <= 0xE5; ++Byte) {
    SCOPED_TRACE(Byte);
    Command(0xD4);
    Data(static_cast<uint8_t>(Byte));
    EXPECT_FALSE(KbcAuxRouted());
    EXPECT_EQ(gKbc.KbcPending, 0);
    ASSERT_TRUE(OutputFull());
    EXPECT_TRUE(AuxSide());
    EXPECT_EQ(In(0x60), 0xFE);
  }
  EXPECT_TRUE(KbcQueueEmpty(gKbcQueues.KbdReplyQueue) && KbcQueueEmpty(gKbcQueues.AuxReplyQueue));
}

TEST_F(KbcDispatchTest, KeyboardPresenceIsBitZeroAndNeverGoesAway)
{
  EXPECT_FALSE(KbcKeyboardPresent());
  PresentMouse();
  EXPECT_FALSE(KbcKeyboardPresent());
  PresentKeyboard();
  EXPECT_TRUE(KbcKeyboardPresent());
}

// A two-byte controller command that arrives while a device command waits
// for its data starts afresh; the device command is abandoned.
TEST_F(KbcDispatchTest, TwoByteControllerCommandAbandonsAWaitingDeviceCommand)
{
  struct Case {
    uint8_t Command;
    uint16_t Pending;
    uint16_t DataPort;
    uint8_t Data;
  };
  // clang-format off
  const Case Cases[] = {
    {0x60, 0x6460, 0x64, 0x41}, {0x60, 0x6460, 0x60, 0x41},
    {0xD1, 0x64D1, 0x60, 0x02}, {0xD3, 0x64D3, 0x60, 0x5A},
  };
  // clang-format on
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "command " << std::hex << int(C.Command) << " data at " << C.DataPort);
    gKbc.KbcCommandByte = 0x00;
    Out(0x92, 0x00);
    gKbc.KbcPending = 0x60ED; // a device command waits for its data
    Command(C.Command);
    EXPECT_EQ(gKbc.KbcPending, C.Pending);
    Out(C.DataPort, C.Data);
    EXPECT_EQ(gKbc.KbcPending, 0);
    switch (C.Command) {
      case 0x60: EXPECT_EQ(gKbc.KbcCommandByte, C.Data); break;
      case 0xD1: EXPECT_EQ(In(0x92), 0x02); break;
      case 0xD3: EXPECT_EQ(Drain(), Bytes{C.Data}); break;
    }
  }
}

// A one-byte controller command leaves the device command waiting, and the
// next byte at port 0x60 stays its data byte. Only the commands that answer
// end the wait.
TEST_F(KbcDispatchTest, OneByteControllerCommandLeavesTheDeviceCommandWaiting)
{
  PresentKeyboard();
  gKbc.KbcPending = 0x60F3;
  for (uint8_t Byte : {0xAD, 0xAE, 0xA7, 0xA8, 0xD4, 0xC0, 0x00, 0xFF}) {
    Command(Byte);
    EXPECT_EQ(gKbc.KbcPending, 0x60F3) << std::hex << int(Byte);
  }
  for (uint8_t Answering : {0x20, 0xAA, 0xA9, 0xAB}) {
    gKbc.KbcPending = 0x60F3;
    Command(Answering);
    EXPECT_EQ(gKbc.KbcPending, 0) << std::hex << int(Answering);
    Drain();
  }
}

TEST_F(KbcDispatchTest, ControllerCommandAwaitingDataTakesTheNextCommandPortByte)
{
  Command(0xD1);
  Command(0xFE); // the data byte, not a reset
  EXPECT_EQ(Vp.Reset.Resets, 0u);
  EXPECT_TRUE(Vp.PortA.A20());
  EXPECT_EQ(gKbc.KbcLastCommand, 0xFE);
}

} // namespace
