// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <string>

#include "CoreFixture.h"

namespace {

// Exercises the software SMI service from the caller's side. A test fills one processor's save
// state with Set, triggers the SMI with Raise and reads the registers back with Get, while
// Vp.SwService records what reached the sibling and supplies its answer. Set has to come before
// Raise, because the request is judged on the saved registers. Two tests call SwSmiEntry directly
// with a hand-made context to see its status, and the last two stop the module first.
constexpr uint8_t UsbService = 0x25;
constexpr unsigned Caller = 2;

// Five fields of one 64-bit type leave no padding, so the tests can compare two of these with
// memcmp.
struct Registers {
  uint64_t Rax, Rbx, Rcx, Rbp, Rdi;
};

class SwSmiServiceTest : public StartedFixture {
protected:
  void Set(const Registers &Value, unsigned Cpu = Caller)
  {
    vp::SaveState &State = Vp.Cpus[Cpu];
    State.Rax = Value.Rax;
    State.Rbx = Value.Rbx;
    State.Rcx = Value.Rcx;
    State.Rbp = Value.Rbp;
    State.Rdi = Value.Rdi;
  }

  Registers Get(unsigned Cpu = Caller)
  {
    const vp::SaveState &State = Vp.Cpus[Cpu];
    return {State.Rax, State.Rbx, State.Rcx, State.Rbp, State.Rdi};
  }

  // The caller's "mov al, 0x25; out 0xB2, al" with Function in port 0xB3.
  void Raise(uint8_t Function, unsigned Cpu = Caller)
  {
    // The processor and the function must be in place first: the write to 0xB2 is what raises the
    // SMI. HostCpu keeps the value afterwards.
    Vp.HostCpu = Cpu;
    Vp.HostOut(0xB3, Function);
    Vp.HostOut(0xB2, UsbService);
  }

  // The cast drops the upper half of the address; the first test asserts that normal RAM ends
  // below 4 GiB.
  uint32_t Ram32(uint64_t Offset) { return static_cast<uint32_t>(Vp.RamAddress(Offset)); }
  uint32_t RamEnd() { return Ram32(vp::VirtualPlatform::NormalRamSize); }
  uint32_t Smram32(uint64_t Offset = 0) { return static_cast<uint32_t>(Vp.SmramBase() + Offset); }
};

TEST_F(SwSmiServiceTest, TheCallersRegistersReachTheSiblingAndItsAnswerReachesAx)
{
  ASSERT_LT(Vp.RamAddress(vp::VirtualPlatform::NormalRamSize), 1ULL << 32);
  // The upper bits carry patterns that must not leak into the call. AxHigh is 3, Bx 2 and Cx 0x10,
  // so the buffer is 2 * (16 - 5) = 22 bytes in RAM and passes the check. AL is 0 here: the
  // service is chosen by the port value, not by the saved RAX.
  Set({0xFFFF0000'00030000ULL, 0xAAAA0002, 0xBBBB0010, 0xFFFFFFFF'80000000ULL, Ram32(0x2000)});
  Vp.SwService.Answer = 0x1234;

  Raise(0x07);

  ASSERT_EQ(Vp.SwService.Calls.size(), 1u);
  const vp::SwSmiSibling::Call &Call = Vp.SwService.Calls[0];
  EXPECT_EQ(Call.Function, 0x07);
  EXPECT_EQ(Call.Ebp, 0x80000000u); // zero-extended EBP, not RBP
  EXPECT_EQ(Call.Edi, Ram32(0x2000));
  EXPECT_EQ(Call.AxHigh, 3);
  EXPECT_EQ(Call.Bx, 2);
  EXPECT_EQ(Call.Cx, 0x10);

  const Registers After = Get();
  EXPECT_EQ(After.Rax, 0xFFFF0000'00031234ULL); // only AX changes
  EXPECT_EQ(After.Rbx, 0xAAAA0002u);
  EXPECT_EQ(After.Rcx, 0xBBBB0010u);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, Caller);
  EXPECT_EQ(Get(0).Rax, 0u); // the other processors are not touched
  EXPECT_EQ(Get(3).Rax, 0u);
}

// Only the low 16 bits are cleared, so 0xAAAA0002 becomes 0xAAAA0000. With the nonzero answer of
// the test above, BX and CX stay as they were.
TEST_F(SwSmiServiceTest, AnAnswerOfZeroAlsoClearsBxAndCx)
{
  Set({0x00050025, 0xAAAA0002, 0xBBBB0010, 0, Ram32(0x2000)});
  Vp.SwService.Answer = 0;

  Raise(0x01);

  const Registers After = Get();
  EXPECT_EQ(After.Rax, 0x00050000u);
  EXPECT_EQ(After.Rbx, 0xAAAA0000u);
  EXPECT_EQ(After.Rcx, 0xBBBB0000u);
}

// Length = 2 * (Cx - (AxHigh + Bx)) bytes at EDI must lie wholly outside
// SMRAM (in normal RAM, or any other memory of the caller's: the first MiB,
// the top of 4 GiB); anything else is dropped with the caller's registers
// untouched.
TEST_F(SwSmiServiceTest, TheBufferCheckOverEveryRegisterShapeOfInterest)
{
  struct Case {
    const char *Name;
    uint16_t AxHigh, Bx, Cx;
    uint32_t Edi;
    bool Served;
  };
  // In 16 bits, 0x8000 + 0x8000 would wrap to 0 and pass against a Cx of 0xFFFF, so the sum must
  // be taken wider. The largest length is 2 * 0xFFFF = 0x1FFFE bytes; starting 0x1FFFD below
  // SMRAM, its last byte is SMRAM's first. A length of zero is still refused when EDI points into
  // SMRAM.
  const Case Cases[] = {
    {"LengthZeroInRam", 1, 2, 3, Ram32(0x100), true},
    {"LengthZeroInSmram", 1, 2, 3, Smram32(), false},
    {"EdiZeroIsMemory", 0, 0, 0, 0, true},
    {"EdiAtTopOf4GiBIsMemory", 0, 0, 0, 0xFFFFFFFF, true},
    {"CxBelowTheSum", 2, 2, 3, Ram32(0x100), false},
    {"SumOverflows16Bits", 0xFFFF, 0xFFFF, 0xFFFF, Ram32(0x100), false},
    {"SumOverflowsByOne", 0x8000, 0x8000, 0xFFFF, Ram32(0x100), false},
    {"EndsAtTheLastByteOfRam", 0, 0, 2, RamEnd() - 4, true},
    {"EndsRightBeforeSmram", 0, 0, 2, Smram32() - 4, true},
    {"StraddlesTheStartOfSmram", 0, 0, 2, Smram32() - 2, false},
    {"StartsAtTheLastByteOfSmram", 0, 0, 2, Smram32(vp::VirtualPlatform::SmramSize - 1), false},
    {"LargestLengthInRam", 0, 0, 0xFFFF, Ram32(0), true},
    {"LargestLengthStraddling", 0, 0, 0xFFFF, Smram32() - 0x1FFFD, false},
  };
  for (const Case &C : Cases) {
    const Registers Before = {0x00000000'00000000ULL | (uint64_t(C.AxHigh) << 16) | UsbService, 0x11110000u | C.Bx,
                              0x22220000u | C.Cx, 0x1234, C.Edi};
    Set(Before);
    // Emptied for each case, so the count below is this case's alone.
    Vp.SwService.Calls.clear();

    Raise(0x03);

    EXPECT_EQ(Vp.SwService.Calls.size(), C.Served ? 1u : 0u) << C.Name;
    const Registers After = Get();
    if (!C.Served) {
      EXPECT_EQ(std::memcmp(&After, &Before, sizeof After), 0) << C.Name;
    } else {
      // AX went in as 0x25, so the 1 can only be the sibling's answer.
      EXPECT_EQ(After.Rax & 0xFFFF, 1u) << C.Name;
      EXPECT_EQ(Vp.SwService.Calls[0].Edi, C.Edi) << C.Name;
    }
  }
}

TEST_F(SwSmiServiceTest, TheProcessorThatRaisedItIsTheOneServed)
{
  Set({0x25, 0, 0, 0, Ram32(0)}, 3);
  Set({0x25, 0, 0, 0, Smram32()}, Caller); // would fail the check

  Raise(0x02, 3);

  EXPECT_EQ(Vp.SwService.Calls.size(), 1u);
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 3u);
  EXPECT_EQ(Get(3).Rax, 1u);
  EXPECT_EQ(Get(Caller).Rax, 0x25u);
}

TEST_F(SwSmiServiceTest, AnotherSoftwareSmiValueIsNotThisHandlers)
{
  Set({0x25, 0, 0, 0, Ram32(0)});
  // A request that is not this handler's must not change the selected processor either.
  const UINTN CpuBefore = gSaveState.CurrentCpuIndex;
  EFI_SMM_SW_CONTEXT Context = {Caller, 0x26, 0x01};
  UINTN Size = sizeof Context;

  EXPECT_EQ(SwSmiEntry(nullptr, nullptr, &Context, &Size), EFI_INTERRUPT_PENDING);
  EXPECT_EQ(SwSmiEntry(nullptr, nullptr, nullptr, nullptr), EFI_INTERRUPT_PENDING);

  EXPECT_TRUE(Vp.SwService.Calls.empty());
  EXPECT_EQ(gSaveState.CurrentCpuIndex, CpuBefore);
  EXPECT_EQ(Vp.SoftwareSmi(Caller, 0x26, 0x01), 0u); // nothing is registered for it
}

TEST_F(SwSmiServiceTest, WithoutASiblingTheRequestIsDropped)
{
  gUsbSmmCore.SwSmiCallback = nullptr;
  // The length is 2 * (3 - (1 + 1)) = 2 bytes in RAM, a valid request, so the missing callback is
  // the only reason to drop it.
  const Registers Before = {0x00010025, 0x0001, 0x0003, 0, Ram32(0)};
  Set(Before);
  EFI_SMM_SW_CONTEXT Context = {Caller, UsbService, 0x01};
  UINTN Size = sizeof Context;

  EXPECT_EQ(SwSmiEntry(nullptr, nullptr, &Context, &Size), EFI_SUCCESS);

  const Registers After = Get();
  EXPECT_EQ(std::memcmp(&After, &Before, sizeof After), 0);
  EXPECT_TRUE(Vp.Assertions().empty());
}

// After a hand-off the handler stays registered but the save-state protocol
// is gone: the caller's registers cannot be read, so nothing is served and
// nothing written.
TEST_F(SwSmiServiceTest, AfterAHandOffTheRequestIsDropped)
{
  ASSERT_EQ(StopLegacyUsb(LegacyStopHandoff), EFI_SUCCESS);
  const Registers Before = {0x25, 0, 0, 0, Ram32(0)};
  Set(Before);

  Raise(0x01);

  EXPECT_TRUE(Vp.SwService.Calls.empty());
  const Registers After = Get();
  EXPECT_EQ(std::memcmp(&After, &Before, sizeof After), 0);
}

TEST_F(SwSmiServiceTest, AfterAFullStopNothingAnswers)
{
  ASSERT_EQ(Control(LegacyControlStop), EFI_SUCCESS);
  Set({0x25, 0, 0, 0, Ram32(0)});

  EXPECT_EQ(Vp.SoftwareSmi(Caller, UsbService, 0x01), 0u);
  EXPECT_TRUE(Vp.SwService.Calls.empty());
}

} // namespace
