// SPDX-License-Identifier: BSD-2-Clause-Patent
// Data bytes paced like a PS/2 link: the next scan code or mouse byte comes
// no sooner than a byte time (1 ms of the PM timer) after the host read the
// previous one; replies are not paced; nothing waits inside an SMI, and the
// paths that find nothing to do touch nothing.
#include "KbcFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcPacingTest : public KbcFixture {
protected:
  // Polls the status port every Step microseconds until a byte shows; the
  // time it took since Since.
  uint64_t PollUntilFull(uint64_t Since, uint64_t Step = 50)
  {
    for (int Polls = 0; Polls < 1000; ++Polls) {
      if (OutputFull()) {
        return Vp.Time.Now() - Since;
      }
      Vp.Time.Advance(Step);
    }
    return ~0ull;
  }

  vp::SeamCounts Cost(const std::function<void()> &Access)
  {
    const vp::SeamCounts Before = Vp.Seam;
    Access();
    return Vp.Seam - Before;
  }
};

// The PM timer counts 3.579545 MHz in 24 bits from virtual time.
TEST_F(KbcPacingTest, PmTimerCountsVirtualTime)
{
  UINT32 First = 0;
  UINT32 Later = 0;
  ASSERT_EQ(PchReadPmTimer(&First), EFI_SUCCESS);
  Vp.Time.Advance(1000);
  ASSERT_EQ(PchReadPmTimer(&Later), EFI_SUCCESS);
  EXPECT_NEAR(static_cast<double>((Later - First) & 0xFFFFFF), 3579.545, 1.0);
  Vp.Time.Advance(5000000); // past the 24-bit wrap (4.69 s)
  ASSERT_EQ(PchReadPmTimer(&Later), EFI_SUCCESS);
  EXPECT_LE(Later, 0xFFFFFFu);
}

// A flush that reads 16 times, 50 us apart, finds the buffer empty after the
// first byte; the queued input is kept and comes later, in order, a byte
// time apart.
TEST_F(KbcPacingTest, FlushFindsTheBufferEmptyAndTheInputIsKept)
{
  PresentKeyboard();
  KeyboardSends({0x1E, 0x9E, 0x30, 0xB0, 0x2E, 0xAE});
  Bytes Flushed;
  for (int Read = 0; Read < 16 && OutputFull(); ++Read) {
    Vp.Time.Advance(50);
    Flushed.push_back(In(0x60));
  }
  EXPECT_EQ(Flushed, Bytes{0x1E});
  EXPECT_EQ(Held(gKbcQueues.KbdDataQueue), (Bytes{0x9E, 0x30, 0xB0, 0x2E, 0xAE}));

  Bytes Later;
  for (int Byte = 0; Byte < 5; ++Byte) {
    const uint64_t ReadAt = Vp.Time.Now();
    const uint64_t Took = PollUntilFull(ReadAt);
    EXPECT_GE(Took, 1000u) << "byte " << Byte;
    EXPECT_LE(Took, 1050u) << "byte " << Byte;
    Later.push_back(In(0x60));
  }
  EXPECT_EQ(Later, (Bytes{0x9E, 0x30, 0xB0, 0x2E, 0xAE}));
}

// Both sides share the link time: after a mouse byte, a scan code waits too.
TEST_F(KbcPacingTest, DataOfEitherSideWaitsAfterADataByte)
{
  PresentKeyboard();
  PresentMouse();
  gKbc.KbcCommandByte = 0x43;
  MouseSends({0x08, 0x00, 0x00});
  KeyboardSends({0x1E});
  EXPECT_EQ(In(0x60), 0x08);
  EXPECT_FALSE(OutputFull());
  EXPECT_GE(PollUntilFull(Vp.Time.Now()), 950u);
}

// Replies come at once, one after the other, even while a data byte waits
// for its time; the data byte comes after them.
TEST_F(KbcPacingTest, RepliesAreNotPaced)
{
  PresentKeyboard();
  KeyboardSends({0x1E, 0x9E});
  EXPECT_EQ(In(0x60), 0x1E);
  Data(0xF2);
  Bytes Replies;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(OutputFull()) << "reply " << i;
    Replies.push_back(In(0x60));
  }
  EXPECT_EQ(Replies, (Bytes{0xFA, 0xAB, 0x41}));
  EXPECT_GE(PollUntilFull(Vp.Time.Now()), 900u);
  EXPECT_EQ(In(0x60), 0x9E);
}

// A byte that arrives after the host read the last one with nothing else
// waiting comes at once: a host that keeps up is not slowed.
TEST_F(KbcPacingTest, AByteThatFindsNothingWaitingComesAtOnce)
{
  PresentKeyboard();
  KeyboardSends({0x1E});
  EXPECT_EQ(In(0x60), 0x1E);
  Vp.Time.Advance(100);
  KeyboardSends({0x9E});
  EXPECT_TRUE(OutputFull());
}

// What the paths cost: a status read with nothing paced reads nothing but
// the trap; with a byte waiting for its time, the PM timer once. A data
// read that leaves a byte waiting reads the timer and lowers the interrupt,
// and looks at no interrupt controller.
TEST_F(KbcPacingTest, PathsTouchOnlyWhatTheyNeed)
{
  PresentKeyboard();
  vp::SeamCounts Idle = Cost([this] { In(0x64); });
  EXPECT_EQ(Idle.PortReads, 0u);
  EXPECT_EQ(Idle.PortWrites, 0u);

  KeyboardSends({0x1E, 0x9E});
  const vp::SeamCounts Read = Cost([this] { In(0x60); });
  EXPECT_EQ(Read.PortReads, 1u) << "the PM timer";
  EXPECT_EQ(Read.PortWrites, 1u) << "the interrupt lowered";

  const vp::SeamCounts Waiting = Cost([this] { In(0x64); });
  EXPECT_EQ(Waiting.PortReads, 1u) << "the PM timer";
  EXPECT_EQ(Waiting.PortWrites, 0u);
}

} // namespace
