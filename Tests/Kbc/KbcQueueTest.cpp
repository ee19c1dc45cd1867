// SPDX-License-Identifier: BSD-2-Clause-Patent
// The four output queues and the order in which the refill serves them.
#include "KbcIrqInvariant.h"
#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcQueueTest : public KbcFixture {};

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

// The reply is loaded at once; the data byte goes back in front of the rest
// of its queue and follows.
TEST_F(KbcQueueTest, ReplyServedOverAnUnreadDataByteSendsItBackToItsQueue)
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
    {&gKbcQueues.KbdDataQueue, &gKbcQueues.AuxReplyQueue, [] { return KbcServeAuxReply() != 0; }},
  };
  for (const Case &C : Cases) {
    Store(*C.DataQueue, {0x1E, 0x9E});
    KbcRefillOutputBuffer();
    ASSERT_TRUE(OutputFull());
    Store(*C.ReplyQueue, {0xFA});
    EXPECT_TRUE(C.Serve());
    EXPECT_EQ(gKbc.KbcOutputByte, 0xFA);
    EXPECT_EQ(Held(*C.DataQueue), (Bytes{0x1E, 0x9E}));
    EXPECT_EQ(Drain(), (Bytes{0xFA, 0x1E, 0x9E}));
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
// out only into an empty buffer and does not go ahead of an unread data byte.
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

// A command written while a scan code or mouse byte waits unread: the host,
// polling or waiting for the reply, gets the reply first, from the reply's
// side, then the unread byte and the rest of its queue, from theirs.
class KbcReplyAheadTest : public Ps2Fixture {
protected:
  KbcReplyAheadTest()
  {
    PresentKeyboard();
    gKbc.KbcCommandByte = 0x43; // both interrupts on, translation on
  }

  struct Write {
    uint16_t Port;
    uint8_t Value;
  };
  void Send(const std::vector<Write> &Writes)
  {
    for (const Write &W : Writes) {
      Out(W.Port, W.Value);
    }
  }

  // A scan code of 1E 9E, or a mouse packet 08 01 02: the first byte loaded,
  // not read.
  struct Unread {
    const char *Name;
    bool Aux;
    std::vector<HostByte> Bytes;
  };
  void Leave(const Unread &U)
  {
    for (const HostByte &Byte : U.Bytes) {
      KbcQueueStore(U.Aux ? gKbcQueues.AuxDataQueue : gKbcQueues.KbdDataQueue, Byte.Value);
    }
    KbcRefillOutputBuffer();
    ASSERT_EQ(gKbc.KbcOutputByte, U.Bytes.front().Value);
  }
  const std::vector<Unread> Unreads = {
    {"scan code", false, {{0x1E, false}, {0x9E, false}}},
    {"mouse packet", true, {{0x08, true}, {0x01, true}, {0x02, true}}},
  };
};

TEST_F(KbcReplyAheadTest, EveryReplyGoesAheadOfAnUnreadByteThatThenFollowsInOrder)
{
  struct Case {
    const char *Name;
    std::vector<Write> Writes;
    std::vector<HostByte> Replies;
  };
  // clang-format off
  const Case Cases[] = {
    {"keyboard 0xF2",            {{0x60, 0xF2}},                             {{0xFA, false}, {0xAB, false}, {0x41, false}}},
    {"keyboard 0xED 0x02",       {{0x60, 0xED}, {0x60, 0x02}},               {{0xFA, false}, {0xFA, false}}},
    {"keyboard 0xEE",            {{0x60, 0xEE}},                             {{0xEE, false}}},
    {"mouse 0xF2",               {{0x64, 0xD4}, {0x60, 0xF2}},               {{0xFA, true}, {0x00, true}}},
    {"mouse 0xF3 0x64",          {{0x64, 0xD4}, {0x60, 0xF3}, {0x64, 0xD4}, {0x60, 0x64}}, {{0xFA, true}, {0xFA, true}}},
    {"controller 0x20",          {{0x64, 0x20}},                             {{0x43, false}}},
    {"controller 0xAA",          {{0x64, 0xAA}},                             {{0x55, false}}},
    {"controller 0xAB",          {{0x64, 0xAB}},                             {{0x00, false}}},
    {"controller 0xA9",          {{0x64, 0xA9}},                             {{0x00, true}}},
    {"0xAA, then 0xA9 unread",   {{0x64, 0xAA}, {0x64, 0xA9}},               {{0x55, false}, {0x00, true}}},
  };
  // clang-format on
  for (const Unread &U : Unreads) {
    for (const Case &C : Cases) {
      SCOPED_TRACE(testing::Message() << C.Name << " over an unread " << U.Name);
      Leave(U);
      Send(C.Writes);
      const HostByte First = C.Replies.front();
      EXPECT_EQ(gKbc.KbcOutputByte, First.Value);
      EXPECT_EQ(AuxSide(), First.FromAux);
      EXPECT_EQ(DrivenIrq(), First.FromAux ? 12u : 1u);
      std::vector<HostByte> Expected = C.Replies;
      Expected.insert(Expected.end(), U.Bytes.begin(), U.Bytes.end());
      EXPECT_EQ(DrainSides(), Expected);
      EXPECT_EQ(gKbc.KbcPending, 0);
    }
  }
}

// A command that drops what the device still holds leaves the byte already in
// the controller's output buffer: it follows the reply; the rest is gone.
TEST_F(KbcReplyAheadTest, CommandThatDropsTheDevicesBytesKeepsTheUnreadOne)
{
  struct Case {
    const char *Name;
    bool Aux;
    std::vector<Write> Writes;
    std::vector<HostByte> Expected;
  };
  // clang-format off
  const Case Cases[] = {
    {"keyboard 0xF4", false, {{0x60, 0xF4}},               {{0xFA, false}, {0x1E, false}}},
    {"keyboard 0xFF", false, {{0x60, 0xFF}},               {{0xFA, false}, {0xAA, false}, {0x1E, false}}},
    {"mouse 0xF5",    true,  {{0x64, 0xD4}, {0x60, 0xF5}}, {{0xFA, true}, {0x08, true}}},
  };
  // clang-format on
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Leave(Unreads[C.Aux ? 1 : 0]);
    Send(C.Writes);
    EXPECT_EQ(DrainSides(), C.Expected);
  }
}

// The interrupt is the reply's: the line of the unread byte's side drops
// when the reply's own side is not enabled, and comes back for the byte
// once the reply has been read.
TEST_F(KbcReplyAheadTest, InterruptFollowsTheReplyAndThenTheByteThatWaited)
{
  struct Case {
    const char *Name;
    std::vector<Write> Writes;
    bool ReplyAux;
  };
  const Case Cases[] = {
    {"0xAA", {{0x64, 0xAA}}, false},
    {"0xA9", {{0x64, 0xA9}}, true},
  };
  for (uint8_t Enables = 0; Enables < 4; ++Enables) {
    for (const Unread &U : Unreads) {
      for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Name << " over an unread " << U.Name << ", enables " << int(Enables));
        gKbc.KbcCommandByte = static_cast<uint8_t>(KbcCmdByteTranslate | Enables);
        Leave(U);
        Send(C.Writes);
        const unsigned ReplyIrq = C.ReplyAux ? 12 : 1;
        const uint8_t ReplyEnable = C.ReplyAux ? KbcCmdByteIrq12Enable : KbcCmdByteIrq1Enable;
        EXPECT_EQ(DrivenIrq(), (Enables & ReplyEnable) != 0 ? ReplyIrq : 0u);
        EXPECT_EQ(KbcIrqInvariantBroken(Vp), "");
        In(0x60);
        ASSERT_TRUE(OutputFull());
        EXPECT_EQ(gKbc.KbcOutputByte, U.Bytes.front().Value);
        const uint8_t DataEnable = U.Aux ? KbcCmdByteIrq12Enable : KbcCmdByteIrq1Enable;
        EXPECT_EQ(DrivenIrq(), (Enables & DataEnable) != 0 ? (U.Aux ? 12u : 1u) : 0u);
        DrainSides();
      }
    }
  }
}

// An echo (0xD2, 0xD3) goes ahead of an unread byte as a reply does, and the
// interrupt is the echo's alone: the unread byte's line does not stay up on
// the other side when the echo's own side is not enabled.
TEST_F(KbcReplyAheadTest, EchoOverAnUnreadByteDrivesOnlyTheEchoSide)
{
  struct Echo {
    uint8_t Command;
    bool Aux;
  };
  const Echo Echoes[] = {{0xD2, false}, {0xD3, true}};
  for (uint8_t Enables = 0; Enables < 4; ++Enables) {
    for (const Unread &U : Unreads) {
      for (const Echo &E : Echoes) {
        SCOPED_TRACE(testing::Message() << std::hex << int(E.Command) << " over an unread " << U.Name
                                        << ", enables " << int(Enables));
        gKbc.KbcCommandByte = static_cast<uint8_t>(KbcCmdByteTranslate | Enables);
        Leave(U);
        Send({{0x64, E.Command}, {0x60, 0x5A}});
        const uint8_t EchoEnable = E.Aux ? KbcCmdByteIrq12Enable : KbcCmdByteIrq1Enable;
        EXPECT_EQ(DrivenIrq(), (Enables & EchoEnable) != 0 ? (E.Aux ? 12u : 1u) : 0u);
        EXPECT_EQ(KbcIrqInvariantBroken(Vp), "");
        std::vector<HostByte> Expected = {{0x5A, E.Aux}};
        Expected.insert(Expected.end(), U.Bytes.begin(), U.Bytes.end());
        EXPECT_EQ(DrainSides(), Expected);
      }
    }
  }
}

// With its queue full the unread byte has nowhere to go back to: the reply
// waits behind it instead, as a device waits for the controller, and the
// host reads the byte, the reply and the rest of the queue, all of it.
TEST_F(KbcReplyAheadTest, UnreadByteOfAFullQueueKeepsItsPlaceAndTheReplyFollows)
{
  struct Case {
    const char *Name;
    bool Aux;
    std::vector<Write> Writes;
    std::vector<HostByte> Replies;
  };
  const Case Cases[] = {
    {"keyboard queue, 0xAA", false, {{0x64, 0xAA}}, {{0x55, false}}},
    {"keyboard queue, 0xED 0x00", false, {{0x60, 0xED}, {0x60, 0x00}}, {{0xFA, false}, {0xFA, false}}},
    {"mouse queue, 0xA9", true, {{0x64, 0xA9}}, {{0x00, true}}},
    {"mouse queue, mouse 0xF2", true, {{0x64, 0xD4}, {0x60, 0xF2}}, {{0xFA, true}, {0x00, true}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    KbcQueue &Queue = C.Aux ? gKbcQueues.AuxDataQueue : gKbcQueues.KbdDataQueue;
    std::vector<HostByte> Expected;
    for (unsigned i = 0; i < 128; ++i) {
      ASSERT_TRUE(KbcQueueStore(Queue, static_cast<uint8_t>(i)));
      Expected.push_back({static_cast<uint8_t>(i), C.Aux});
      KbcRefillOutputBuffer();
    }
    ASSERT_EQ(KbcQueueCount(Queue), 127);
    Send(C.Writes);
    EXPECT_EQ(gKbc.KbcOutputByte, 0x00);
    EXPECT_EQ(AuxSide(), C.Aux);
    Expected.insert(Expected.begin() + 1, C.Replies.begin(), C.Replies.end());
    EXPECT_EQ(DrainSides(), Expected);
    Command(0x20); // a command of its own: the command byte, nothing else
    EXPECT_EQ(DrainSides(), (std::vector<HostByte>{{0x43, false}}));
  }
}

// The byte that went back was due already: it is loaded as soon as the host
// has read the reply, and the bytes behind it keep their byte time.
TEST_F(KbcReplyAheadTest, ByteThatWentBackComesAtOnceAndTheNextAByteTimeLater)
{
  Leave(Unreads.front());
  Command(0x20);
  EXPECT_EQ(In(0x60), 0x43);
  ASSERT_TRUE(OutputFull()); // no time has passed
  EXPECT_EQ(In(0x60), 0x1E);
  EXPECT_FALSE(OutputFull());
  Vp.Time.Advance(1000);
  ASSERT_TRUE(OutputFull());
  EXPECT_EQ(In(0x60), 0x9E);
}

// A host that takes the reply inside its IRQ1 handler gets the byte that
// went back after its end-of-interrupt, as any byte held back.
TEST_F(KbcReplyAheadTest, ByteThatWentBackWaitsForTheEndOfTheInterruptOfTheReply)
{
  Leave(Unreads.front());
  Out(0x60, 0xEE);
  ASSERT_TRUE(Vp.Pics.Pending(1));
  EnterHandler(1);
  EXPECT_EQ(In(0x60), 0xEE);
  EXPECT_FALSE(OutputFull());
  EXPECT_TRUE(KbcByteHeldBack());
  EndOfInterrupt(1);
  KbcRetryHeldBack(); // the next SMI: a tick of the repeat timer
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x1E, 0x9E}));
}

} // namespace
