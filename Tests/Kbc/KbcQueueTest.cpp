// SPDX-License-Identifier: BSD-2-Clause-Patent
// The four output queues and the order in which the refill serves them.
#include "KbcBench.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcQueueTest : public KbcBench {};

Bytes Sequence(unsigned First, unsigned Count)
{
  Bytes Out;
  for (unsigned i = 0; i < Count; ++i) {
    Out.push_back(static_cast<uint8_t>(First + i));
  }
  return Out;
}

// From several starting points, so the ring's wrap is crossed.
TEST_F(KbcQueueTest, FullQueueKeeps127BytesAndDropsTheNewest)
{
  for (uint16_t Start : {0, 1, 100, 127}) {
    SCOPED_TRACE(testing::Message() << "head and tail at " << Start);
    KbcQueue Queue;
    Queue.Head = Queue.Tail = Start;
    for (unsigned i = 0; i < 128; ++i) {
      KbcQueueStore(Queue, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(KbcQueueCount(Queue), 127);
    EXPECT_EQ(Held(Queue), Sequence(0, 127));
    KbcQueueStore(Queue, 0xEE);
    EXPECT_EQ(Held(Queue), Sequence(0, 127));
    EXPECT_LT(Queue.Head, 128);
    EXPECT_LT(Queue.Tail, 128);
  }
}

// Across the ring's wrap: a store says whether it kept the byte, a peek
// from the tail names the newest bytes, a copy takes no more than asked.
TEST_F(KbcQueueTest, StorePeekAndCopyOutAcrossTheWrap)
{
  for (uint16_t Start : {0, 126}) {
    SCOPED_TRACE(testing::Message() << "head and tail at " << Start);
    KbcQueue Queue;
    Queue.Head = Queue.Tail = Start;
    for (unsigned i = 0; i < 127; ++i) {
      EXPECT_TRUE(KbcQueueStore(Queue, static_cast<uint8_t>(i))) << i;
    }
    EXPECT_FALSE(KbcQueueStore(Queue, 0xEE));
    EXPECT_EQ(KbcQueuePeekFromTail(Queue, 1), 126);
    EXPECT_EQ(KbcQueuePeekFromTail(Queue, 3), 124);

    uint8_t Copy[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(KbcQueueCopyOut(Queue, Copy, 3), 3);
    EXPECT_EQ(Bytes(Copy, Copy + 4), (Bytes{0, 1, 2, 0xAA}));
    EXPECT_EQ(KbcQueueCount(Queue), 127); // nothing taken
  }
}

TEST_F(KbcQueueTest, FullKeyboardQueueComesOutInOrderThroughPort60)
{
  for (unsigned i = 0; i < 128; ++i) {
    KbcQueueStore(gKbcQueues.KbdDataQueue, static_cast<uint8_t>(i));
  }
  KbcRefillOutputBuffer();
  EXPECT_EQ(Drain(), Sequence(0, 127));
  EXPECT_TRUE(KbcQueueEmpty(gKbcQueues.KbdDataQueue));
}

TEST_F(KbcQueueTest, FlushEmptiesAndStoresStartAgain)
{
  Store(gKbcQueues.AuxDataQueue, {1, 2, 3});
  KbcQueueFlush(gKbcQueues.AuxDataQueue);
  EXPECT_TRUE(KbcQueueEmpty(gKbcQueues.AuxDataQueue));
  EXPECT_EQ(KbcQueueCount(gKbcQueues.AuxDataQueue), 0);
  Store(gKbcQueues.AuxDataQueue, {4});
  EXPECT_EQ(Held(gKbcQueues.AuxDataQueue), Bytes{4});
}

// One byte from each queue, all waiting: mouse reply, keyboard reply, scan
// code, mouse byte, each with the status side of its queue.
TEST_F(KbcQueueTest, RefillOrderIsAuxReplyKbdReplyKbdDataAuxData)
{
  gKbc.KbcCommandByte = 0x03;
  Store(gKbcQueues.AuxDataQueue, {0xD1});
  Store(gKbcQueues.KbdDataQueue, {0xD2});
  Store(gKbcQueues.KbdReplyQueue, {0xD3});
  Store(gKbcQueues.AuxReplyQueue, {0xD4});
  KbcRefillOutputBuffer();

  const struct {
    uint8_t Byte;
    uint8_t Source;
    bool Aux;
    unsigned Irq;
    // clang-format off
  } Expected[] = {
    {0xD4, KbcSourceAuxReply, true, 12}, {0xD3, KbcSourceKbdReply, false, 1},
    {0xD2, KbcSourceKbdData, false, 1},  {0xD1, KbcSourceAuxData, true, 12},
  };
  // clang-format on
  for (const auto &E : Expected) {
    ASSERT_TRUE(AwaitByte());
    EXPECT_EQ(AuxSide(), E.Aux);
    EXPECT_EQ(gKbc.KbcOutputSource, E.Source);
    EXPECT_EQ(DrivenIrq(), E.Irq);
    EXPECT_EQ(In(0x60), E.Byte);
  }
  EXPECT_FALSE(OutputFull());
}

TEST_F(KbcQueueTest, ReplyComesOutWholeAheadOfWaitingScanCodes)
{
  Store(gKbcQueues.KbdDataQueue, {0x1E, 0x9E});
  Store(gKbcQueues.KbdReplyQueue, {0xFA, 0xAB, 0x41});
  KbcRefillOutputBuffer();
  EXPECT_EQ(Drain(), (Bytes{0xFA, 0xAB, 0x41, 0x1E, 0x9E}));
}

// After a mouse byte is read its queue is served first, so a packet is not
// split by scan codes that arrived meanwhile.
TEST_F(KbcQueueTest, MousePacketStaysTogether)
{
  MouseSends({0x08, 0x01, 0x02});
  Store(gKbcQueues.KbdDataQueue, {0x1E});
  EXPECT_EQ(Drain(), (Bytes{0x08, 0x01, 0x02, 0x1E}));
}

TEST_F(KbcQueueTest, ReplyDisplacesAnUnreadDataByte)
{
  struct Case {
    KbcQueue *DataQueue;
    KbcQueue *ReplyQueue;
    bool (*Serve)();
  };
  const Case Cases[] = {
    {&gKbcQueues.KbdDataQueue, &gKbcQueues.KbdReplyQueue, [] { return KbcServeKbdReply() != 0; }},
    {&gKbcQueues.AuxDataQueue, &gKbcQueues.AuxReplyQueue, [] { return KbcServeAuxReply() != 0; }},
    {&gKbcQueues.AuxDataQueue, &gKbcQueues.KbdReplyQueue, [] { return KbcServeKbdReply() != 0; }},
  };
  for (const Case &C : Cases) {
    Store(*C.DataQueue, {0x1E});
    KbcRefillOutputBuffer();
    ASSERT_TRUE(OutputFull());
    Store(*C.ReplyQueue, {0xFA});
    EXPECT_TRUE(C.Serve());
    EXPECT_EQ(Drain(), Bytes{0xFA}); // the data byte is gone
  }
}

TEST_F(KbcQueueTest, FurtherReplyWaitsBehindAnUnreadReply)
{
  Command(0xAA);
  Store(gKbcQueues.AuxReplyQueue, {0xFA});
  EXPECT_TRUE(KbcServeAuxReply());
  EXPECT_EQ(gKbc.KbcOutputByte, 0x55);
  EXPECT_EQ(Drain(), (Bytes{0x55, 0xFA}));
}

// While a command waits for its data: no data byte comes out, a reply comes
// out only into an empty buffer and does not displace an unread data byte.
TEST_F(KbcQueueTest, WaitingCommandHoldsDataButNotRepliesIntoAnEmptyBuffer)
{
  Command(0x60);
  KeyboardSends({0x1E});
  MouseSends({0x08});
  EXPECT_FALSE(OutputFull());
  Store(gKbcQueues.AuxReplyQueue, {0xFA});
  EXPECT_TRUE(KbcServeAuxReply());
  EXPECT_EQ(In(0x60), 0xFA);
  EXPECT_FALSE(OutputFull());

  Data(0x41); // the wait ends
  KbcRefillOutputBuffer();
  ASSERT_TRUE(OutputFull());
  Command(0xD1);
  Store(gKbcQueues.KbdReplyQueue, {0xFA});
  EXPECT_TRUE(KbcServeKbdReply());
  EXPECT_EQ(gKbc.KbcOutputByte, 0x1E); // the unread scan code stays
}

TEST_F(KbcQueueTest, DisabledSideHoldsItsDataButNotItsReplies)
{
  gKbc.KbcKbdDisabled = 1;
  gKbc.KbcAuxDisabled = 1;
  Store(gKbcQueues.KbdDataQueue, {0x1E});
  Store(gKbcQueues.AuxDataQueue, {0x08});
  Store(gKbcQueues.KbdReplyQueue, {0xFA});
  Store(gKbcQueues.AuxReplyQueue, {0xFE});
  KbcRefillOutputBuffer();
  EXPECT_EQ(Drain(), (Bytes{0xFE, 0xFA}));
  EXPECT_EQ(Held(gKbcQueues.KbdDataQueue), Bytes{0x1E});
  EXPECT_EQ(Held(gKbcQueues.AuxDataQueue), Bytes{0x08});
  EXPECT_FALSE(KbcServeKbdData());
  EXPECT_FALSE(KbcServeAuxData());
}

// A host that reads inside its IRQ1 handler gets no further data byte from
// that read's refill, from either side; a later refill brings the next.
TEST_F(KbcQueueTest, Irq1InServiceStopsDataAfterTheRead)
{
  KeyboardSends({0x1E, 0x9E});
  Store(gKbcQueues.AuxDataQueue, {0x08});
  ASSERT_TRUE(Vp.Pics.Pending(1));
  EnterHandler(1);
  EXPECT_EQ(In(0x60), 0x1E);
  EXPECT_FALSE(OutputFull());
  EXPECT_EQ(In(0x20), 0x02); // the PIC is left reading its ISR
  EndOfInterrupt(1);
  EXPECT_FALSE(OutputFull());
  KbcRefillOutputBuffer();
  EXPECT_EQ(Drain(), (Bytes{0x9E, 0x08}));
}

TEST_F(KbcQueueTest, Irq1InServiceStillLetsRepliesOut)
{
  Command(0xAA);
  Store(gKbcQueues.KbdReplyQueue, {0xFA});
  EnterHandler(1);
  EXPECT_EQ(In(0x60), 0x55);
  EXPECT_EQ(In(0x60), 0xFA);
}

TEST_F(KbcQueueTest, Irq12InServiceHoldsDataOnBothSidesInARefill)
{
  EnterHandler(12);
  KeyboardSends({0x1E});
  MouseSends({0x08});
  EXPECT_FALSE(OutputFull());
  EXPECT_TRUE(KbcServeKbdDataChecked()); // the chain stops there
  EndOfInterrupt(12);
  KbcRefillOutputBuffer();
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x08}));
}

// After a mouse byte is read, the next comes a byte time later; IRQ12 in
// service does not hold the rest of the packet back (a handler that polls
// for the whole packet gets it), IRQ1 in service does.
TEST_F(KbcQueueTest, MouseByteReadServesThePacketRestUnlessIrq1InService)
{
  gKbc.KbcCommandByte = 0x43;
  MouseSends({0x08, 0x01, 0x02});
  EnterHandler(12);
  EXPECT_EQ(In(0x60), 0x08);
  EXPECT_FALSE(OutputFull());
  Vp.Time.Advance(1000);
  EXPECT_TRUE(OutputFull());
  EXPECT_EQ(gKbc.KbcOutputByte, 0x01);
  EXPECT_EQ(DrivenIrq(), 12u);
  EnterHandler(1);
  EXPECT_EQ(In(0x60), 0x01);
  Vp.Time.Advance(1000);
  EXPECT_FALSE(OutputFull());
  EXPECT_EQ(Held(gKbcQueues.AuxDataQueue), Bytes{0x02});
}

} // namespace
