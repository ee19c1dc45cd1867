// SPDX-License-Identifier: BSD-2-Clause-Patent
// A legacy host that knows only ports 0x60/0x64, the interrupt controllers,
// port 0x92 and the platform's reset: what it sees of the emulated 8042.
// Only the USB side (which device is connected, what it sends) is played
// from outside.
#include "KbcFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcTrapLegacyHostTest : public KbcFixture {
protected:
  // A BIOS-style exchange: write, then poll a bounded number of times.
  Bytes Ask(std::initializer_list<uint8_t> Commands, uint16_t LastPort = 0x64)
  {
    unsigned i = 0;
    for (uint8_t Byte : Commands) {
      WaitInputEmpty();
      Out(++i == Commands.size() ? LastPort : 0x64, Byte);
    }
    return Drain(16);
  }
  // Every write is consumed within its SMI, so the first poll finds room.
  void WaitInputEmpty() { ASSERT_EQ(Status() & KbcStatusInputFull, 0); }

  // The host's interrupt handler for one IRQ: in service while it reads
  // port 0x60, then the end-of-interrupt. Returns false if none was pending.
  bool TakeInterrupt(unsigned Irq, uint8_t &Byte, bool &InServiceSeen)
  {
    if (!Vp.Pics.Pending(Irq)) {
      return false;
    }
    EnterHandler(Irq);
    InServiceSeen = Irq < 8 ? IsrBit(0x20, 1u << Irq) : IsrBit(0xA0, 1u << (Irq - 8)) && IsrBit(0x20, 0x04);
    Byte = In(0x60);
    EndOfInterrupt(Irq);
    return true;
  }
  bool IsrBit(uint16_t Port, unsigned Bit)
  {
    Out(Port, 0x0B);
    return (In(Port) & Bit) != 0;
  }
  // Takes the interrupts as they come; between them a byte time passes and
  // the host looks at the status port once (with no repeat timer here, its
  // SMI is the one that loads the next byte).
  Bytes TakeAll(unsigned Irq)
  {
    Bytes Got;
    uint8_t Byte = 0;
    bool InService = false;
    while (Got.size() < 16 && TakeInterrupt(Irq, Byte, InService)) {
      EXPECT_TRUE(InService);
      Got.push_back(Byte);
      ByteTime();
    }
    return Got;
  }
  void ByteTime()
  {
    Vp.Time.Advance(1000);
    Status();
  }
};

TEST_F(KbcTrapLegacyHostTest, PowerOnSelfTestSequence)
{
  PresentKeyboard();
  EXPECT_EQ(Ask({0xAA}), Bytes{0x55});
  EXPECT_EQ(Ask({0x20}), Bytes{0x41});
  EXPECT_EQ(Ask({0x60, 0x65}, 0x60), Bytes{});
  EXPECT_EQ(Ask({0x20}), Bytes{0x65});
  EXPECT_EQ(Ask({0xAB}), Bytes{0x00});
  EXPECT_EQ(Ask({0xA9}), Bytes{0x00});
  EXPECT_EQ(Status() & (KbcStatusInputFull | KbcStatusSystemFlag | 0xC0), 0);
}

TEST_F(KbcTrapLegacyHostTest, GatesA20ThroughTheOutputPort)
{
  Out(0x92, 0x00);
  Ask({0xD1, 0xDF}, 0x60);
  EXPECT_EQ(In(0x92) & 0x02, 0x02);
  Ask({0xD1, 0xDD}, 0x60);
  EXPECT_EQ(In(0x92) & 0x02, 0x00);
}

TEST_F(KbcTrapLegacyHostTest, ResetsThePlatformWithFE)
{
  Ask({0xFE});
  EXPECT_EQ(Vp.Reset.Resets, 1u);
  EXPECT_TRUE(Vp.Reset.HardReset);
}

TEST_F(KbcTrapLegacyHostTest, DisabledInterfaceHoldsKeysAndEnableReleasesThem)
{
  PresentKeyboard();
  Ask({0xAD});
  KeyboardSends({0x1E, 0x9E});
  EXPECT_EQ(Drain(), Bytes{});
  EXPECT_EQ(Ask({0xAE}), (Bytes{0x1E, 0x9E}));
}

TEST_F(KbcTrapLegacyHostTest, ReplyComesBeforeAnUnreadKeyAndTheRestFollowInOrder)
{
  PresentKeyboard();
  KeyboardSends({0x1E, 0x9E, 0x30});
  EXPECT_EQ(Ask({0x20}), (Bytes{0x41, 0x1E, 0x9E, 0x30})); // 0x1E was loaded, not read
}

TEST_F(KbcTrapLegacyHostTest, EchoOfTheAuxOutputBufferIsSeenByPolling)
{
  Command(0xD3);
  Data(0x5A);
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull | KbcStatusAuxData);
  EXPECT_EQ(Drain(), Bytes{0x5A});
}

// IRQ1 is in service on the master while the handler reads; that read brings
// no second byte: it comes a byte time later, after the end-of-interrupt,
// and raises IRQ1 again.
TEST_F(KbcTrapLegacyHostTest, InterruptDrivenKeyboardTakesEachByteInItsOwnIrq)
{
  PresentKeyboard();
  KeyboardSends({0x1E, 0x9E});
  EXPECT_EQ(DrivenIrq(), 1u);
  uint8_t Byte = 0;
  bool InService = false;
  ASSERT_TRUE(TakeInterrupt(1, Byte, InService));
  EXPECT_EQ(Byte, 0x1E);
  EXPECT_EQ(DrivenIrq(), 0u);
  EXPECT_FALSE(OutputFull());
  ByteTime();
  EXPECT_EQ(DrivenIrq(), 1u);
  EXPECT_EQ(TakeAll(1), Bytes{0x9E});
  EXPECT_FALSE(Vp.Pics.Master.InService(1));
}

// IRQ12 is in service on the slave (and the cascade on the master); each
// mouse byte comes a byte time after the last, with IRQ12, the packet whole
// before the key that waits.
TEST_F(KbcTrapLegacyHostTest, InterruptDrivenMouseTakesAWholePacket)
{
  PresentMouse();
  Ask({0x60, 0x43}, 0x60);
  MouseSends({0x08, 0x01, 0x02});
  Store(gKbcQueues.KbdDataQueue, {0x1E});
  EXPECT_EQ(DrivenIrq(), 12u);
  EXPECT_EQ(TakeAll(12), (Bytes{0x08, 0x01, 0x02}));
  EXPECT_EQ(TakeAll(1), Bytes{0x1E});
  EXPECT_FALSE(Vp.Pics.Slave.InService(4) || Vp.Pics.Master.InService(2));
}

TEST_F(KbcTrapLegacyHostTest, MaskedInterruptsLeaveTheHostPolling)
{
  Out(0x21, 0x02);
  KeyboardSends({0x1E});
  uint8_t Byte = 0;
  bool InService = false;
  EXPECT_FALSE(TakeInterrupt(1, Byte, InService));
  EXPECT_EQ(Drain(), Bytes{0x1E});
}

} // namespace
