// SPDX-License-Identifier: BSD-2-Clause-Patent
// The save-state accessors: width, register and processor they address, and
// what they give when the access fails or no protocol is there.
#include <cstring>

#include "KbcFixture.h"
#include "ModuleImage.h"

namespace {

// A protocol that writes part of the buffer and then fails.
EFI_STATUS EFIAPI ScribbleThenFail(const EFI_SMM_CPU_PROTOCOL *, UINTN Width, EFI_SMM_SAVE_STATE_REGISTER, UINTN,
                                   VOID *Buffer)
{
  std::memset(Buffer, 0xCC, Width);
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI FailWrite(const EFI_SMM_CPU_PROTOCOL *, UINTN, EFI_SMM_SAVE_STATE_REGISTER, UINTN, const VOID *)
{
  return EFI_DEVICE_ERROR;
}

EFI_SMM_CPU_PROTOCOL gScribbling = {ScribbleThenFail, FailWrite};

class SaveStateAccessTest : public KbcFixture {
protected:
  SaveStateAccessTest()
  {
    gSaveState.CurrentCpuIndex = 2;
    vp::SaveState &Cpu = Vp.Cpus[2];
    Cpu.Rax = 0x1011121314151617ULL;
    Cpu.Rbx = 0x2021222324252627ULL;
    Cpu.Rcx = 0x3031323334353637ULL;
    Cpu.Rbp = 0x5051525354555657ULL;
    Cpu.Rdi = 0x7071727374757677ULL;
  }
};

TEST_F(SaveStateAccessTest, AlIsTheLowByteOfRaxOfTheCurrentProcessor)
{
  EXPECT_EQ(SaveStateReadAl(), 0x17);
  SaveStateWriteAl(0xA5);
  EXPECT_EQ(Vp.Cpus[2].Rax, 0x10111213141516A5ULL);
  EXPECT_EQ(Vp.Cpus[1].Rax, 0u);
}

TEST_F(SaveStateAccessTest, Read32AndWrite16AddressTheNamedRegister)
{
  const struct {
    EFI_SMM_SAVE_STATE_REGISTER Register;
    uint64_t vp::SaveState::*Field;
    uint32_t Low32;
  } Cases[] = {
    {EFI_SMM_SAVE_STATE_REGISTER_RAX, &vp::SaveState::Rax, 0x14151617},
    {EFI_SMM_SAVE_STATE_REGISTER_RBX, &vp::SaveState::Rbx, 0x24252627},
    {EFI_SMM_SAVE_STATE_REGISTER_RCX, &vp::SaveState::Rcx, 0x34353637},
    {EFI_SMM_SAVE_STATE_REGISTER_RBP, &vp::SaveState::Rbp, 0x54555657},
    {EFI_SMM_SAVE_STATE_REGISTER_RDI, &vp::SaveState::Rdi, 0x74757677},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << "register " << int(C.Register));
    EXPECT_EQ(SaveStateRead32(C.Register), C.Low32);
    const uint64_t Before = Vp.Cpus[2].*C.Field;
    SaveStateWrite16(0xBEEF, C.Register);
    EXPECT_EQ(Vp.Cpus[2].*C.Field, (Before & ~0xFFFFULL) | 0xBEEF);
  }
  EXPECT_TRUE(Assertions().empty());
}

// Reads give 0 and writes are dropped, whether the access fails (the
// platform's answer) or no protocol is located, between a stop and the next
// start; neither is reported to the assertion service.
TEST_F(SaveStateAccessTest, FailedOrImpossibleAccessGivesZeroAndDropsWrites)
{
  for (bool Located : {true, false}) {
    SCOPED_TRACE(Located ? "access fails" : "no protocol");
    Vp.Cpus[2].FailAccess = Located;
    gSaveState.SmmCpu = Located ? vp::SmmCpuProtocol() : nullptr;
    const unsigned Failed = Vp.Cpus.FailedAccesses;
    EXPECT_EQ(SaveStateReadAl(), 0);
    EXPECT_EQ(SaveStateRead32(EFI_SMM_SAVE_STATE_REGISTER_RBX), 0u);
    SaveStateWriteAl(0x00);
    SaveStateWrite16(0x0000, EFI_SMM_SAVE_STATE_REGISTER_RCX);
    EXPECT_EQ(Vp.Cpus[2].Rax, 0x1011121314151617ULL);
    EXPECT_EQ(Vp.Cpus[2].Rcx, 0x3031323334353637ULL);
    EXPECT_EQ(Vp.Cpus.FailedAccesses - Failed, Located ? 4u : 0u);
    EXPECT_TRUE(Assertions().empty());
  }
}

// A protocol may write part of the buffer before it fails; none of that
// may reach the caller.
TEST_F(SaveStateAccessTest, FailedReadGivesZeroWhateverTheProtocolLeftInTheBuffer)
{
  gSaveState.SmmCpu = &gScribbling;
  EXPECT_EQ(SaveStateReadAl(), 0);
  EXPECT_EQ(SaveStateRead32(EFI_SMM_SAVE_STATE_REGISTER_RDI), 0u);
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(SaveStateAccessTest, LoadTimeIndexNamesNoProcessor)
{
  vp::ResetModuleRecords();
  gSaveState.SmmCpu = vp::SmmCpuProtocol();
  EXPECT_EQ(gSaveState.CurrentCpuIndex, 100u);
  const unsigned Failed = Vp.Cpus.FailedAccesses;
  EXPECT_EQ(SaveStateReadAl(), 0);
  EXPECT_EQ(Vp.Cpus.FailedAccesses - Failed, 1u);
  EXPECT_TRUE(Assertions().empty());
}

} // namespace
