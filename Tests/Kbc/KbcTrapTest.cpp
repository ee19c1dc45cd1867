// SPDX-License-Identifier: BSD-2-Clause-Patent
// The port-trap SMI: which processor it answers, and what a trap the PCH
// cannot name does.
#include "KbcFixture.h"
#include "RepeatTimer.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcTrapTest : public KbcFixture {
protected:
  KbcTrapTest()
  {
    for (unsigned i = 0; i < Vp.Cpus.Count(); ++i) {
      Vp.Cpus[i].Rax = 0x1111111111111100ULL * (i + 1);
    }
  }
  static constexpr uint64_t HighBytes = ~0xFFULL;
};

TEST_F(KbcTrapTest, AnswersTheTrappingProcessorInItsAlOnly)
{
  Command(0xAA);
  Vp.HostCpu = 2;
  const uint64_t Others[] = {Vp.Cpus[0].Rax, Vp.Cpus[1].Rax, Vp.Cpus[3].Rax};
  EXPECT_EQ(In(0x60), 0x55);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 2u);
  EXPECT_EQ(Vp.Cpus[2].Rax & HighBytes, 0x3333333333333300ULL);
  EXPECT_EQ(Vp.Cpus[0].Rax, Others[0]);
  EXPECT_EQ(Vp.Cpus[1].Rax, Others[1]);
  EXPECT_EQ(Vp.Cpus[3].Rax, Others[2]);
  EXPECT_TRUE(Assertions().empty());
}

// A processor whose record cannot be read, or shows another port, is passed
// over without a complaint; so is one beyond NumberOfCpus.
TEST_F(KbcTrapTest, PassesOverProcessorsThatShowNoKbcPort)
{
  Vp.Cpus[0].FailAccess = true;
  Vp.Cpus[1].IoValid = true;
  Vp.Cpus[1].Io.IoPort = 0x70;
  Vp.HostCpu = 2;
  Command(0xAA);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 2u);
  EXPECT_EQ(In(0x60), 0x55);
  EXPECT_TRUE(Assertions().empty());

  Vp.Smst.NumberOfCpus = 3;
  Vp.HostCpu = 3;
  In(0x64);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 2u);
}

TEST_F(KbcTrapTest, FirstProcessorShowingAKbcPortWins)
{
  Vp.Cpus[1].IoValid = true;
  Vp.Cpus[1].Io.IoPort = 0x64; // a stale record on a lower index
  Vp.HostCpu = 3;
  In(0x64);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 1u);
}

// A save state that keeps no I/O record: every trap is served through the
// processor the SMM core runs on, whichever that is at each access.
TEST_F(KbcTrapTest, WithoutIoRecordsTheExecutingProcessorIsServed)
{
  Vp.Cpus.NoIoRecord = true;
  Vp.HostCpu = 2;
  Command(0xAA);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 2u);
  EXPECT_EQ(gKbc.KbcLastCommand, 0xAA);
  Vp.HostCpu = 1;
  const uint64_t Others[] = {Vp.Cpus[0].Rax, Vp.Cpus[2].Rax, Vp.Cpus[3].Rax};
  EXPECT_EQ(In(0x60), 0x55);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 1u);
  EXPECT_EQ(Vp.Cpus[1].Rax & HighBytes, 0x2222222222222200ULL);
  EXPECT_EQ(Vp.Cpus[0].Rax, Others[0]);
  EXPECT_EQ(Vp.Cpus[2].Rax, Others[1]);
  EXPECT_EQ(Vp.Cpus[3].Rax, Others[2]);
  EXPECT_TRUE(Assertions().empty());
}

// Before any trap named a processor the index is 100. When neither a record
// nor the executing processor (beyond NumberOfCpus) names one, the
// save-state accesses fail and the code goes on with 0, reporting nothing.
TEST_F(KbcTrapTest, NoProcessorNamedKeepsTheLoadTimeIndex)
{
  Vp.Cpus.NoIoRecord = true;
  Vp.Smst.NumberOfCpus = 2;
  Vp.HostCpu = 3;
  Command(0xAA);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 100u);
  EXPECT_EQ(gKbc.KbcInputByte, 0x00);
  EXPECT_EQ(gKbc.KbcLastCommand, 0x00);
  EXPECT_TRUE(KbcQueueEmpty(gKbcQueues.KbdReplyQueue));
  EXPECT_EQ(In(0x64), 0xAA); // the status never reached the host's AL
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(KbcTrapTest, NoProcessorNamedGoesOnWithThePreviousIndex)
{
  Vp.HostCpu = 1;
  In(0x64);
  Vp.Cpus.NoIoRecord = true;
  Vp.Smst.NumberOfCpus = 2;
  Vp.HostCpu = 2;
  Vp.Cpus[1].Rax = (Vp.Cpus[1].Rax & HighBytes) | 0xAA;
  const uint64_t HostRax = Vp.Cpus[2].Rax;
  Command(0x20); // the host's byte is not what is read
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 1u);
  EXPECT_EQ(gKbc.KbcInputByte, 0xAA);
  In(0x60);
  EXPECT_EQ(Vp.Cpus[1].Rax & 0xFF, 0x55u); // the answer went to processor 1
  EXPECT_EQ(Vp.Cpus[2].Rax, (HostRax & HighBytes) | 0x20);
  EXPECT_TRUE(Assertions().empty());
}

// Two trapped accesses at once cannot be told apart: both are acknowledged
// and neither is served.
TEST_F(KbcTrapTest, TrapWithSeveralStatusBitsIsAcknowledgedAndIgnored)
{
  Vp.Pch.SetTrapStatus(0x0001); // a read of port 0x60 still flagged
  const KBC_CONTROLLER_STATE Before = gKbc;
  const uint64_t Rax = Vp.Cpus[0].Rax;
  Command(0xAA);
  EXPECT_TRUE(SameController(Before, gKbc));
  EXPECT_EQ(Vp.Cpus[0].Rax, (Rax & HighBytes) | 0xAA);
  EXPECT_EQ(Vp.Pch.TrapRegister & 0x0F00, 0);
  EXPECT_TRUE(KbcQueueEmpty(gKbcQueues.KbdReplyQueue));

  Command(0xAA); // the next access traps and is served again
  EXPECT_EQ(Drain(), Bytes{0x55});
}

TEST_F(KbcTrapTest, TrapOfNoKindTouchesNoSaveState)
{
  Command(0xAA);
  const KBC_CONTROLLER_STATE Before = gKbc;
  const uint64_t Rax = Vp.Cpus[0].Rax;
  Vp.Cpus[0].IoValid = true;
  Vp.Cpus[0].Io.IoPort = 0x60;
  EXPECT_EQ(::KbcTrapEntry(nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Vp.Cpus[0].Rax, Rax);
  EXPECT_TRUE(SameController(Before, gKbc));
}

// Between a stop and the next start there is no save-state protocol: a trap
// that still comes is not served and complains about nothing.
TEST_F(KbcTrapTest, WithoutASaveStateProtocolNothingIsServed)
{
  gSaveState.SmmCpu = nullptr;
  Command(0xAA);
  Vp.Cpus[0].Rax = 0x77;
  EXPECT_EQ(In(0x64), 0x77);
  EXPECT_EQ(gKbc.KbcInputByte, 0x00);
  EXPECT_TRUE(KbcQueueEmpty(gKbcQueues.KbdReplyQueue));
  EXPECT_TRUE(Assertions().empty());
}

} // namespace

namespace {

// With no repeat timer to come back (no host controller in the SMM
// database), a byte held back while the host is inside its IRQ1 handler is
// tried at every status read, and loaded by the first after the end of
// interrupt.
TEST_F(KbcTrapTest, WithoutARepeatTimerAStatusReadBringsAHeldBackByte)
{
  ASSERT_EQ(gRepeatTimer.RepeatTimerHc, nullptr);
  Vp.Pics.Begin(1);
  Command(0xD2);
  Data(0x41);
  Command(0xD2);
  Data(0x42); // 0x41 goes back to the keyboard queue
  EXPECT_EQ(In(0x60), 0x42);
  Vp.Time.Advance(2000); // its byte time has passed
  EXPECT_FALSE(OutputFull()) << "held back while IRQ1 is in service";
  Vp.Pics.End(1);
  EXPECT_TRUE(OutputFull());
  EXPECT_EQ(In(0x60), 0x41);
}

} // namespace
