// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "KbcFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcTrapRegisterTest : public KbcFixture {};

TEST_F(KbcTrapRegisterTest, SelfTestAnswers55ThroughTheTrappedPorts)
{
  Out(0x64, 0xAA);
  // 0x19 is all three masked bits set: 0x01 output full, 0x08 last write was a command, 0x10 not
  // inhibited.
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusNotInhibited | KbcStatusLastWasCmd), 0x19);
  EXPECT_EQ(In(0x60), 0x55);
  EXPECT_EQ(Status() & KbcStatusOutputFull, 0);
}

TEST_F(KbcTrapRegisterTest, StatusReadChangesNothing)
{
  Out(0x64, 0xAA);
  const uint8_t First = Status();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Status(), First);
  }
  // Looks at the field directly, since a read of 0x60 would itself empty the buffer.
  EXPECT_EQ(gKbc.KbcOutputByte, 0x55);
}

TEST_F(KbcTrapRegisterTest, LoadTimeStatusIsZeroUntilTheFirstByteIsLoaded)
{
  EXPECT_EQ(Status(), 0x00);
  EXPECT_EQ(In(0x60), 0x00); // empty buffer: the load-time output byte
  EXPECT_EQ(Status(), 0x00);
  KeyboardSends({0x1E});
  EXPECT_EQ(Status(), KbcStatusOutputFull | KbcStatusNotInhibited);
  In(0x60);
  EXPECT_EQ(Status(), KbcStatusNotInhibited); // bit 4 stays from the first load on
}

TEST_F(KbcTrapRegisterTest, LastWriteBitFollowsThePortWrittenLast)
{
  Command(0xA4);
  EXPECT_EQ(Status() & KbcStatusLastWasCmd, KbcStatusLastWasCmd);
  Data(0x00);
  EXPECT_EQ(Status() & KbcStatusLastWasCmd, 0);
  Command(0x60); // a command waiting for data still counts
  EXPECT_EQ(Status() & KbcStatusLastWasCmd, KbcStatusLastWasCmd);
  Data(0x41);
  EXPECT_EQ(Status() & KbcStatusLastWasCmd, 0);
  EXPECT_EQ(gKbc.KbcInputByte, 0x41);
}

TEST_F(KbcTrapRegisterTest, ReadOfEmptyBufferRepeatsTheByteLowersTheIrqAndRefills)
{
  Command(0xAA);
  EXPECT_EQ(In(0x60), 0x55);
  // Raises the line with no new byte loaded, so the next read has an interrupt to take back.
  PchRaiseIrq1();
  EXPECT_EQ(In(0x60), 0x55);  // read again: the same byte
  EXPECT_EQ(DrivenIrq(), 0u); // and the interrupt is taken back
  EXPECT_FALSE(OutputFull());

  KbcQueueStore(gKbcQueues.KbdReplyQueue, 0xFA); // stored, not served
  EXPECT_FALSE(OutputFull());
  // The read returns the old byte first and refills after it, so 0xFA only shows up in the next
  // read.
  EXPECT_EQ(In(0x60), 0x55); // this read's refill finds the reply
  EXPECT_EQ(Drain(), Bytes{0xFA});
}

// Unlike a read after an earlier load, this one leaves both queues as they were.
TEST_F(KbcTrapRegisterTest, ReadBeforeAnyLoadRunsNoRefill)
{
  KbcQueueStore(gKbcQueues.KbdReplyQueue, 0xFA);
  KbcQueueStore(gKbcQueues.KbdDataQueue, 0x1E);
  EXPECT_EQ(In(0x60), 0x00);
  EXPECT_FALSE(OutputFull());
  EXPECT_EQ(Held(gKbcQueues.KbdReplyQueue), Bytes{0xFA});
  EXPECT_EQ(Held(gKbcQueues.KbdDataQueue), Bytes{0x1E});
}

TEST_F(KbcTrapRegisterTest, AuxBitKeepsItsValueAfterTheReadUntilTheNextLoad)
{
  MouseSends({0x08});
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull | KbcStatusAuxData);
  EXPECT_EQ(In(0x60), 0x08);
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusAuxData);
  KeyboardSends({0x1E});
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull);
}

// Which interrupt a loaded byte raises, by command byte and side.
TEST_F(KbcTrapRegisterTest, LoadRaisesOnlyTheInterruptTheCommandByteEnables)
{
  struct Case {
    uint8_t CommandByte;
    bool FromAux;
    // 0 means no interrupt. Bit 0 of the command byte enables IRQ1 for keyboard bytes, bit 1 IRQ12
    // for mouse bytes; with 0x03 the side decides.
    unsigned Irq;
  };
  // clang-format off
  const Case Cases[] = {
    {0x00, false, 0}, {0x01, false, 1}, {0x02, false, 0}, {0x03, false, 1},
    {0x00, true, 0},  {0x01, true, 0},  {0x02, true, 12}, {0x03, true, 12},
  };
  // clang-format on
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "command byte " << int(C.CommandByte) << (C.FromAux ? " aux" : " kbd"));
    gKbc.KbcCommandByte = C.CommandByte;
    // Each case starts with no interrupt driven and the buffer marked empty, whatever the previous
    // case left.
    PchLowerKbcIrq();
    gKbc.KbcStatus &= static_cast<uint8_t>(~KbcStatusOutputFull);
    KbcLoadOutputBuffer(0x5A, C.FromAux);
    EXPECT_EQ(DrivenIrq(), C.Irq);
    EXPECT_EQ(Vp.Pics.Master.Requested(1), C.Irq == 1);
    // IRQ12 is input 4 of the slave PIC, as 12 - 8 = 4.
    EXPECT_EQ(Vp.Pics.Slave.Requested(4), C.Irq == 12);
    EXPECT_EQ(In(0x60), 0x5A);
    EXPECT_EQ(DrivenIrq(), 0u);
    EXPECT_FALSE(Vp.Pics.Master.Requested(1) || Vp.Pics.Slave.Requested(4));
  }
}

// Without a PM base the interrupt cannot be written; the line is not taken
// for driven then, so the next change of the command byte writes it once the
// platform has set the base.
TEST_F(KbcTrapRegisterTest, AnInterruptThatCouldNotBeWrittenIsWrittenAtTheNextChange)
{
  Vp.Pch.PmBaseRegister = 0;
  KeyboardSends({0x1E});
  EXPECT_EQ(DrivenIrq(), 0u);
  Vp.Pch.PmBaseRegister = vp::PchModel::DefaultPmBase;
  Command(0x60);
  Data(0x41); // the command byte as it was: IRQ1 enabled
  EXPECT_EQ(DrivenIrq(), 1u);
  EXPECT_EQ(In(0x60), 0x1E);
  EXPECT_EQ(DrivenIrq(), 0u);
}

TEST_F(KbcTrapRegisterTest, LoadTimeCommandByteRaisesIrq1ButNotIrq12)
{
  MouseSends({0x08});
  EXPECT_TRUE(OutputFull());
  EXPECT_EQ(DrivenIrq(), 0u);
  // Empties the buffer so that the keyboard byte can be loaded.
  In(0x60);
  KeyboardSends({0x1E});
  EXPECT_EQ(DrivenIrq(), 1u);
}

} // namespace
