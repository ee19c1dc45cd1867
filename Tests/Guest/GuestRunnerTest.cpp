// SPDX-License-Identifier: BSD-2-Clause-Patent
// How a guest run ends, and what the runner's own ports answer: small
// real-mode programs, given as machine code, each one thing to show.
#include <cstring>

#include "GuestFixture.h"
#include "VirtualPlatform.h"

namespace {

using vp::guest::Describe;
using vp::guest::StopReason;

struct StopCase {
  const char *Name;
  std::vector<uint8_t> Code; // at 0x7c00
  StopReason Expected;
};

class GuestStopTest : public GuestFixture, public ::testing::WithParamInterface<StopCase> {};

// clang-format off
const StopCase StopCases[] = {
  {"BusyLoopRunsToTheLimit", {0xEB, 0xFE}, StopReason::TimeLimit},                    // jmp $
  {"HaltWithInterruptsOff", {0xFA, 0xF4}, StopReason::Halted},                       // cli; hlt
  {"HaltWithNothingToWakeIt", {0xFB, 0xF4, 0xEB, 0xFD}, StopReason::TimeLimit},      // sti; hlt; jmp back
  // lgdt [gdtr]; lidt [an empty IDT]; cr0.PE on; jmp 8:$+5 (16-bit code); ud2:
  // the #UD finds no IDT entry, nor does the #GP or the #DF after it.
  {"TripleFault", {0xFA, 0x0F, 0x01, 0x16, 0x2B, 0x7C, 0x0F, 0x01, 0x1E, 0x31, 0x7C, 0x0F,
                   0x20, 0xC0, 0x0C, 0x01, 0x0F, 0x22, 0xC0, 0xEA, 0x18, 0x7C, 0x08, 0x00,
                   0x0F, 0x0B, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF,
                   0xFF, 0x00, 0x00, 0x00, 0x9A, 0x00, 0x00, 0x0F, 0x00, 0x1B, 0x7C, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, StopReason::Shutdown},
  {"ResetThroughCf9", {0xB0, 0x06, 0xBA, 0xF9, 0x0C, 0xEE, 0xEB, 0xFE}, StopReason::Reset}, // mov al,6; out 0xcf9
  {"ConsoleText", {0xB0, 'o', 0xE6, 0xE9, 0xB0, 'k', 0xE6, 0xE9, 0xEB, 0xFE}, StopReason::ConsoleText},
};
// clang-format on

TEST_P(GuestStopTest, EndsWithItsReason)
{
  const StopCase &Case = GetParam();
  Runner->LoadProgram(Case.Code, ProgramAddress);
  const uint64_t Limit = 50000;
  const vp::guest::RunResult Result = Runner->RunUntilConsole("ok", Limit);
  EXPECT_EQ(Result.Reason, Case.Expected) << Describe(Result);
  if (Case.Expected == StopReason::TimeLimit) {
    EXPECT_EQ(Result.Microseconds, Limit);
  } else {
    EXPECT_LT(Result.Microseconds, Limit);
  }
  // A guest that cannot go on stays where it stopped.
  const StopReason Final = Case.Expected;
  if (Final == StopReason::Halted || Final == StopReason::Shutdown || Final == StopReason::Reset) {
    EXPECT_EQ(Runner->RunFor(Limit).Reason, Case.Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestStopTest, ::testing::ValuesIn(StopCases),
                         [](const ::testing::TestParamInfo<StopCase> &Info) { return std::string(Info.param.Name); });

using GuestPortsTest = GuestFixture;

// Each port's answer goes to the console as a byte: an unclaimed port reads
// all ones and is counted, the debug console answers 0xe9, the PCI address
// register reads back and the data window finds no device, a DMA port is
// quietly ignored, port 0x80 keeps the POST code.
TEST_F(GuestPortsTest, AnswerAsTheirDevicesDo)
{
  // clang-format off
  const std::vector<uint8_t> Code = {
    0xE4, 0x99, 0xE6, 0xE9,                                     // in al, 0x99: unclaimed
    0xE4, 0xE9, 0xE6, 0xE9,                                     // in al, 0xe9
    0x66, 0xB8, 0x08, 0x00, 0x00, 0x80, 0xBA, 0xF8, 0x0C, 0x66, 0xEF, // mov eax, 0x80000008; out 0xcf8, eax
    0x66, 0x31, 0xC0, 0x66, 0xED, 0xE6, 0xE9,                   // xor eax, eax; in eax, dx: al to the console
    0xBA, 0xFC, 0x0C, 0x66, 0xED, 0xE6, 0xE9,                   // in eax, 0xcfc
    0xE4, 0x08, 0xE6, 0xE9,                                     // in al, 0x08: DMA status
    0xB0, 0x42, 0xE6, 0x80,                                     // out 0x80, 0x42
    0xE6, 0x9A,                                                 // out 0x9a: unclaimed write
    0xFA, 0xF4,
  };
  // clang-format on
  Runner->LoadProgram(Code, ProgramAddress);
  EXPECT_EQ(Runner->RunFor(100000).Reason, StopReason::Halted);
  EXPECT_EQ(Runner->Console(), std::string("\xFF\xE9\x08\xFF\xFF", 5));
  const vp::guest::GuestCounters &Counters = Runner->Counters();
  EXPECT_EQ(Counters.UnclaimedReads, 1u);
  EXPECT_EQ(Counters.UnclaimedWrites, 1u);
  EXPECT_EQ(Counters.UnclaimedPorts.at(0x99), 1u);
  EXPECT_EQ(Counters.UnclaimedPorts.at(0x9A), 1u);
  EXPECT_EQ(Counters.PostCode, 0x42);
}

// The platform's own parts answer the guest: port 0x92's A20 bit and the
// 8259's mask register.
TEST_F(GuestPortsTest, PlatformPartsAnswer)
{
  // clang-format off
  const std::vector<uint8_t> Code = {
    0xB0, 0x02, 0xE6, 0x92,             // out 0x92, 2: A20 on
    0xB0, 0xA5, 0xE6, 0x21,             // out 0x21, 0xa5: master mask
    0xE4, 0x21, 0xE6, 0xE9,             // in al, 0x21
    0xFA, 0xF4,
  };
  // clang-format on
  Runner->LoadProgram(Code, ProgramAddress);
  EXPECT_EQ(Runner->RunFor(100000).Reason, StopReason::Halted);
  EXPECT_TRUE(Runner->Platform().PortA.A20());
  EXPECT_EQ(Runner->Platform().Pics.Master.Imr, 0xA5);
  EXPECT_EQ(Runner->Console(), "\xA5");
}

// Without a program the runner has nothing to run; a program must fit below
// 64 KiB.
TEST_F(GuestPortsTest, RefusesWhatItCannotRun)
{
  EXPECT_THROW(Runner->RunFor(1000), std::logic_error);
  EXPECT_THROW(Runner->LoadProgram(std::vector<uint8_t>(0x10), 0xFFF8), std::invalid_argument);
  EXPECT_THROW(Runner->LoadBios(std::vector<uint8_t>(0x1000)), std::invalid_argument);
}

} // namespace
