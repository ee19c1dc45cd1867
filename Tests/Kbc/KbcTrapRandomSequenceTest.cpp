// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bad input: every byte to either port, in any order, mixed with device
// bytes, replies and the host's interrupt handlers. After every step the
// controller must be in a defined state, and what the step did must agree
// with the register model. Fixed seed: a failure repeats.
#include <random>

#include "KbcFixture.h"
#include "KbcIrqInvariant.h"

namespace {

// clang-format off
constexpr uint8_t Interesting[] = {
  0x20, 0x60, 0x61, 0x7F, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAD, 0xAE, 0xB8, 0xBB,
  0xD1, 0xD2, 0xD3, 0xD4, 0xDD, 0xDF, 0xE8, 0xEA, 0xED, 0xF0, 0xF3, 0xF4, 0xFE, 0xFF,
};
// clang-format on

constexpr uint16_t DevicePendings[] = {0x60E8, 0x60ED, 0x60F0, 0x60F3, 0x60FB, 0x60FC, 0x60FD};

bool PendingIsDefined(uint16_t Pending)
{
  switch (Pending) {
    case 0x0000:
    case 0x6460:
    case 0x6461:
    case 0x64B8:
    case 0x64BB:
    case 0x64D1:
    case 0x64D2:
    case 0x64D3:
      return true;
    default:
      for (uint16_t Device : DevicePendings) {
        if (Pending == Device) {
          return true;
        }
      }
      return false;
  }
}

// What the first byte of a two-byte controller command leaves waiting; 0
// for a one-byte command.
uint16_t WaitAfter(uint8_t Command)
{
  if (Command >= 0x61 && Command <= 0x7F) {
    return 0x6461;
  }
  switch (Command) {
    case 0x60:
    case 0xB8:
    case 0xBB:
    case 0xD1:
    case 0xD2:
    case 0xD3:
      return static_cast<uint16_t>(0x6400 | Command);
    default:
      return 0;
  }
}

struct Snapshot {
  KBC_CONTROLLER_STATE Kbc;
  KBC_QUEUES Queues;
  uint8_t PortA;
  unsigned Resets;
};

class KbcTrapRandomSequenceTest : public KbcFixture {
protected:
  std::mt19937 Rng{0x8042};
  unsigned Pick(unsigned Count) { return static_cast<unsigned>(Rng() % Count); }
  uint8_t AnyByte() { return Pick(2) ? static_cast<uint8_t>(Rng()) : Interesting[Pick(sizeof Interesting)]; }

  Snapshot Take() { return {gKbc, gKbcQueues, Vp.PortA.Value, Vp.Reset.Resets}; }

  void Step(const Snapshot &Was);
  void CheckDefined(const Snapshot &Was);
  void CheckCommandPortWrite(const Snapshot &Was, uint8_t Byte);
  void CheckDataByteOfAControllerCommand(const Snapshot &Was, uint8_t Byte);

  unsigned Loads = 0; // to see that the run reached the paths
  unsigned ControllerDataBytes = 0;
};

// The queue whose head moved, if any: the byte loaded in this step.
struct Load {
  const KbcQueue KBC_QUEUES::*Queue;
  uint8_t Source;
  bool Aux;
};

constexpr Load Loaders[] = {
  {&KBC_QUEUES::KbdReplyQueue, KbcSourceKbdReply, false},
  {&KBC_QUEUES::AuxReplyQueue, KbcSourceAuxReply, true},
  {&KBC_QUEUES::KbdDataQueue, KbcSourceKbdData, false},
  {&KBC_QUEUES::AuxDataQueue, KbcSourceAuxData, true},
};

void KbcTrapRandomSequenceTest::CheckDefined(const Snapshot &Was)
{
  ASSERT_EQ(gKbc.KbcStatus & (KbcStatusInputFull | KbcStatusSystemFlag | 0xC0), 0);
  ASSERT_LE(gKbc.KbcKbdDisabled, 1);
  ASSERT_LE(gKbc.KbcAuxDisabled, 1);
  ASSERT_TRUE(PendingIsDefined(gKbc.KbcPending)) << std::hex << gKbc.KbcPending;
  ASSERT_EQ(gKbc.KbcDevicePresent & Was.Kbc.KbcDevicePresent, Was.Kbc.KbcDevicePresent);
  ASSERT_LE(Vp.Pch.IrqGeneration, 2);
  ASSERT_EQ(KbcIrqInvariantBroken(Vp), "");
  ASSERT_TRUE(Assertions().empty()) << Assertions().front();

  const uint8_t Source = gKbc.KbcOutputSource;
  ASSERT_TRUE(Source == 0 || Source == 1 || Source == 2 || Source == 4 || Source == 8);
  if (Source != KbcSourceNone) {
    ASSERT_NE(gKbc.KbcStatus & KbcStatusNotInhibited, 0);
    ASSERT_EQ((gKbc.KbcStatus & KbcStatusAuxData) != 0, Source == KbcSourceAuxReply || Source == KbcSourceAuxData);
  }

  unsigned Moved = 0;
  for (const Load &L : Loaders) {
    const KbcQueue &Now = gKbcQueues.*L.Queue;
    const KbcQueue &Before = Was.Queues.*L.Queue;
    ASSERT_LT(Now.Head, 128);
    ASSERT_LT(Now.Tail, 128);
    ASSERT_LE(KbcQueueCount(Now), 127);
    // A device command may flush a queue, and its reply may be up to four
    // bytes (0xFA and the three status bytes of 0xE9).
    const unsigned Stored = (Now.Tail - Before.Tail) & KbcQueueIndexMask;
    const unsigned Served = (Now.Head - Before.Head) & KbcQueueIndexMask;
    // A flush from head 127 to 0 looks like one byte served; the source tells.
    const bool FlushedFromTheTop = Before.Head == KbcQueueIndexMask && Now.Head == 0 && Source != L.Source;
    const bool Flushed = (Stored > 4 || Served > 1 || FlushedFromTheTop) && Now.Head <= Now.Tail && Now.Tail <= 4;
    if (Flushed) {
      ASSERT_LE(Now.Tail, 4);
      continue;
    }
    // An echo (0xD2, 0xD3) or a reply puts the unread byte back in front of
    // its queue.
    if (Served == KbcQueueIndexMask) {
      ASSERT_EQ(Now.Ring[Now.Head], Was.Kbc.KbcOutputByte);
      ASSERT_EQ(Was.Kbc.KbcOutputSource, L.Source);
      ASSERT_NE(Was.Kbc.KbcStatus & KbcStatusOutputFull, 0);
      continue;
    }
    // A command that flushes a data queue and replies: the reply goes ahead
    // of the unread byte, which goes back in front of the emptied queue.
    const bool WasUnread = (Was.Kbc.KbcStatus & KbcStatusOutputFull) != 0 && Was.Kbc.KbcOutputSource == L.Source;
    if ((Stored > 4 || Served > 1) && Now.Head == KbcQueueIndexMask && Now.Tail <= 4 && WasUnread) {
      ASSERT_EQ(Now.Ring[Now.Head], Was.Kbc.KbcOutputByte);
      ASSERT_NE(Source, L.Source);
      continue;
    }
    ASSERT_LE(Stored, 4u);
    ASSERT_LE(Served, 1u);
    if (Served == 1) {
      ++Moved;
      ASSERT_EQ(gKbc.KbcOutputByte, Now.Ring[Before.Head]); // the oldest byte, perhaps stored this step
      ASSERT_EQ(Source, L.Source);
      ASSERT_NE(gKbc.KbcStatus & KbcStatusOutputFull, 0);
    }
  }
  ASSERT_LE(Moved, 1u); // a refill loads at most one byte
  Loads += Moved;
}

void KbcTrapRandomSequenceTest::CheckDataByteOfAControllerCommand(const Snapshot &Was, uint8_t Byte)
{
  ++ControllerDataBytes;
  ASSERT_EQ(gKbc.KbcPending, 0);
  ASSERT_EQ(gKbc.KbcLastCommand, Byte);
  ASSERT_EQ(Vp.Reset.Resets, Was.Resets);
  switch (Was.Kbc.KbcPending & 0xFF) {
    case 0x60:
      ASSERT_EQ(gKbc.KbcCommandByte, Byte);
      break;
    case 0xD1:
      ASSERT_EQ(Vp.PortA.Value, static_cast<uint8_t>((Was.PortA & ~0x02) | (Byte & 0x02)));
      break;
    case 0xD2:
    case 0xD3: {
      // The echo is in the output buffer at once, from its side.
      const bool Aux = (Was.Kbc.KbcPending & 0xFF) == 0xD3;
      ASSERT_EQ(gKbc.KbcOutputByte, Byte);
      ASSERT_NE(gKbc.KbcStatus & KbcStatusOutputFull, 0);
      ASSERT_EQ((gKbc.KbcStatus & KbcStatusAuxData) != 0, Aux);
      ASSERT_EQ(gKbc.KbcOutputSource, Aux ? KbcSourceAuxData : KbcSourceKbdData);
      break;
    }
  }
}

void KbcTrapRandomSequenceTest::CheckCommandPortWrite(const Snapshot &Was, uint8_t Byte)
{
  ASSERT_NE(gKbc.KbcStatus & KbcStatusLastWasCmd, 0);
  if ((Was.Kbc.KbcPending >> 8) == 0x64) {
    CheckDataByteOfAControllerCommand(Was, Byte);
    return;
  }
  ASSERT_EQ(gKbc.KbcLastCommand, Byte);
  ASSERT_EQ(Vp.Reset.Resets, Was.Resets + (Byte == 0xFE ? 1 : 0));
  ASSERT_EQ(Vp.PortA.Value, Was.PortA);
  if (WaitAfter(Byte) != 0) {
    ASSERT_EQ(gKbc.KbcPending, WaitAfter(Byte)); // also over a waiting device command
  }
}

void KbcTrapRandomSequenceTest::Step(const Snapshot &Was)
{
  const unsigned Kind = Pick(100);
  if (Kind < 35) {
    const uint8_t Byte = AnyByte();
    Command(Byte);
    ASSERT_EQ(gKbc.KbcInputByte, Byte);
    CheckCommandPortWrite(Was, Byte);
  } else if (Kind < 65) {
    const uint8_t Byte = AnyByte();
    Data(Byte);
    ASSERT_EQ(gKbc.KbcInputByte, Byte);
    ASSERT_EQ(gKbc.KbcStatus & KbcStatusLastWasCmd, 0);
    if ((Was.Kbc.KbcPending >> 8) == 0x64) {
      CheckDataByteOfAControllerCommand(Was, Byte);
    } else {
      ASSERT_EQ(Vp.Reset.Resets, Was.Resets);
      ASSERT_EQ(Vp.PortA.Value, Was.PortA);
    }
  } else if (Kind < 80) {
    ASSERT_EQ(In(0x60), Was.Kbc.KbcOutputByte);
    if (gKbc.KbcOutputSource == Was.Kbc.KbcOutputSource && gKbc.KbcStatus == (Was.Kbc.KbcStatus & ~KbcStatusOutputFull)) {
      ASSERT_EQ(Vp.Pch.IrqGeneration, 0); // nothing loaded: the interrupt is down
    }
  } else if (Kind < 85) {
    ASSERT_EQ(In(0x64), Was.Kbc.KbcStatus);
    ASSERT_TRUE(SameController(Was.Kbc, gKbc));
  } else if (Kind < 90) {
    KbcQueue &Queue = Pick(2) ? gKbcQueues.KbdDataQueue : gKbcQueues.AuxDataQueue;
    KbcQueueStore(Queue, AnyByte());
    KbcRefillOutputBuffer();
  } else if (Kind < 93) {
    const bool Aux = Pick(2) != 0;
    KbcQueueStore(Aux ? gKbcQueues.AuxReplyQueue : gKbcQueues.KbdReplyQueue, AnyByte());
    Aux ? KbcServeAuxReply() : KbcServeKbdReply();
  } else if (Kind < 97) {
    const unsigned Irq = Pick(2) ? 1 : 12;
    if (Vp.Pics.Pending(Irq)) {
      EnterHandler(Irq);
    } else if (Irq == 1 ? Vp.Pics.Master.InService(1) : Vp.Pics.Slave.InService(4)) {
      EndOfInterrupt(Irq);
    }
  } else if (Kind < 98) {
    gKbc.KbcDevicePresent |= static_cast<uint8_t>(1u << Pick(2));
  } else if (gKbc.KbcPending == 0) {
    gKbc.KbcPending = DevicePendings[Pick(sizeof DevicePendings / sizeof DevicePendings[0])];
  }
}

TEST_F(KbcTrapRandomSequenceTest, AnyByteToEitherPortLeavesADefinedController)
{
  Out(0x92, 0x51);
  for (unsigned i = 0; i < 40000; ++i) {
    const Snapshot Was = Take();
    Step(Was);
    CheckDefined(Was);
    if (HasFatalFailure()) {
      FAIL() << "at step " << i;
    }
  }
  EXPECT_GT(Loads, 1000u);
  EXPECT_GT(ControllerDataBytes, 500u);
  EXPECT_GT(Vp.Reset.Resets, 0u);
}

} // namespace
