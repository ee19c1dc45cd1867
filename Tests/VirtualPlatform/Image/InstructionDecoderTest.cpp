// SPDX-License-Identifier: BSD-2-Clause-Patent
// The decoder on instruction bytes, with registers set for the address: the
// access it reports, its length, and what completing it does to the
// registers.
#include <gtest/gtest.h>

#include <vector>

#include "Image/InstructionDecoder.h"

namespace {

using vp::image::AccessKind;
using vp::image::CpuRegisters;
using vp::image::HardwareAccess;

// Checks the instruction decoder on raw bytes and made-up register contents, without executing
// anything or touching a bus. One group decodes a table of supported forms and compares the
// reported kind, width, address and register, and another makes sure that other bytes are refused.
// The last group carries a decoded access further: loads go through CompleteAccess, which updates
// the registers, and stores through StoreValue, which yields the value to write. The tests start
// from the same Registers() state, so expected addresses and values follow from it.
constexpr uint64_t Filler = 0xF0F1F2F3F4F5F6F7ULL;

// Expected results throughout the file are worked out from these values, so changing one means
// recalculating the table rows that use it.
CpuRegisters Registers()
{
  CpuRegisters R;
  for (uint64_t &Each : R.Gpr) {
    // Registers without a role keep this pattern, so an address built from the wrong one comes out
    // far from the expected value.
    Each = Filler;
  }
  R.Gpr[0] = 0x1111111111111111ULL; // rax
  R.Gpr[1] = 0x400;                 // rcx
  R.Gpr[2] = 0x0000000000CF8ULL;    // rdx
  R.Gpr[3] = 3;                     // rbx
  R.Gpr[9] = 0x80000000ULL;         // r9
  R.Gpr[10] = 4;                    // r10
  // RIP-relative addresses count from the end of the instruction: with 6 bytes and displacement
  // 0x10 the result is 0x7E001000 + 6 + 0x10 = 0x7E001016.
  R.Rip = 0x7E001000ULL;
  return R;
}

// One instruction with the access it should decode to; Name becomes part of the test's name.
struct DecodeCase {
  const char *Name;
  std::vector<uint8_t> Bytes;
  AccessKind Kind;
  unsigned Width;
  // Holds the port number for port instructions and the effective address for memory forms.
  uint64_t Address;
  unsigned Length;
  // Index into Gpr of the register that is loaded or stored, or -1 when the stored value is an
  // immediate.
  int Register;
};

class InstructionDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(InstructionDecoderTest, ReportsTheAccess)
{
  const DecodeCase &Case = GetParam();
  HardwareAccess Access;
  ASSERT_TRUE(vp::image::DecodeHardwareAccess(Case.Bytes.data(), Case.Bytes.size(), Registers(), Access));
  EXPECT_EQ(Access.Kind, Case.Kind);
  EXPECT_EQ(Access.Width, Case.Width);
  EXPECT_EQ(Access.Address, Case.Address);
  // Each row holds exactly one instruction, so the decoder must consume all of its bytes; a wrong
  // length would make RIP resume in the wrong place.
  EXPECT_EQ(Access.Length, Case.Bytes.size());
  EXPECT_EQ(Access.Register, Case.Register);
}

// Addresses follow from Registers(): LoadScaledIndex is r9 + r10 * 8 + 8 = 0x80000000 + 0x20 + 8 =
// 0x80000028, and StoreImmIndexed is rcx + rbx = 0x403. The two byte stores differ only in the REX
// prefix 0x40: without it, register field 4 means ah, reported as register 0; with it, spl,
// reported as register 4.
const DecodeCase Cases[] = {
  {"InAlImmediate", {0xE4, 0x61}, AccessKind::PortIn, 1, 0x61, 2, 0},
  {"InAxDx", {0x66, 0xED}, AccessKind::PortIn, 2, 0xCF8, 2, 0},
  {"InEaxImmediate", {0xE5, 0x70}, AccessKind::PortIn, 4, 0x70, 2, 0},
  {"OutDxAl", {0xEE}, AccessKind::PortOut, 1, 0xCF8, 1, 0},
  {"OutImmediateEax", {0xE7, 0xB2}, AccessKind::PortOut, 4, 0xB2, 2, 0},
  {"MovzxAbsoluteSib", {0x0F, 0xB6, 0x04, 0x25, 0x17, 0x04, 0x00, 0x00}, AccessKind::MemoryLoad, 1, 0x417, 8, 0},
  {"MovzxBaseDisp32", {0x0F, 0xB7, 0x81, 0x10, 0x00, 0x00, 0x00}, AccessKind::MemoryLoad, 2, 0x410, 7, 0},
  {"StoreImmIndexed", {0xC7, 0x04, 0x19, 0xA5, 0xA5, 0xA5, 0xA5}, AccessKind::MemoryStore, 4, 0x403, 7, -1},
  {"LoadScaledIndex", {0x4B, 0x8B, 0x44, 0xD1, 0x08}, AccessKind::MemoryLoad, 8, 0x80000028ULL, 5, 0},
  {"StoreHighByte", {0x88, 0x61, 0x10}, AccessKind::MemoryStore, 1, 0x410, 3, 0},
  {"StoreSpecialLowByte", {0x40, 0x88, 0x61, 0x10}, AccessKind::MemoryStore, 1, 0x410, 4, 4},
  {"MovzxExtendedRegs", {0x47, 0x0F, 0xB7, 0x6C, 0x51, 0x02}, AccessKind::MemoryLoad, 2, 0x8000000AULL, 6, 13},
  {"MovsxdLoad", {0x48, 0x63, 0x01}, AccessKind::MemoryLoad, 4, 0x400, 3, 0},
  {"StoreWordImm", {0x66, 0xC7, 0x01, 0xEF, 0xBE}, AccessKind::MemoryStore, 2, 0x400, 5, -1},
  {"MoffsLoad", {0xA1, 0x10, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, AccessKind::MemoryLoad, 4, 0x80000010ULL, 9, 0},
  {"MoffsStoreByte", {0xA2, 0x17, 0x04, 0, 0, 0, 0, 0, 0}, AccessKind::MemoryStore, 1, 0x417, 9, 0},
  {"RipRelative", {0x8B, 0x05, 0x10, 0x00, 0x00, 0x00}, AccessKind::MemoryLoad, 4, 0x7E001016ULL, 6, 0},
  {"Disp8Negative", {0x8A, 0x41, 0xF0}, AccessKind::MemoryLoad, 1, 0x3F0, 3, 0},
  {"SegmentPrefixIgnored", {0x3E, 0x8A, 0x01}, AccessKind::MemoryLoad, 1, 0x400, 3, 0},
  {"AddressSize32", {0x67, 0x8B, 0x01}, AccessKind::MemoryLoad, 4, 0x400, 3, 0},
};

// Uses the Name column as the test suffix, so names must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, InstructionDecoderTest, ::testing::ValuesIn(Cases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Forms that must not be guessed at: other instructions, register operands,
// FS/GS and REP prefixes, cut-short bytes.
TEST(InstructionDecoderRefusalTest, RefusesWhatItDoesNotEmulate)
{
  // clang-format off
  const std::vector<std::vector<uint8_t>> Refused = {
    {0xF4},                            // hlt
    {0x09, 0x01},                      // or [rcx], eax
    {0x8B, 0xC1},                      // mov eax, ecx: no memory
    {0x64, 0x8B, 0x01},                // fs: mov eax, [rcx]
    {0xF3, 0x6C},                      // rep insb
    {0xC7, 0x01, 0x01},                // immediate cut short
    {0x0F, 0xB6},                      // ModRM missing
    {0xC6, 0x09, 0x00},                // C6 with reg field 1 is no mov
    {0x63, 0x01},                      // movsxd without REX.W
    {},
  };
  // clang-format on
  for (const auto &Bytes : Refused) {
    HardwareAccess Access;
    EXPECT_FALSE(vp::image::DecodeHardwareAccess(Bytes.data(), Bytes.size(), Registers(), Access))
      << ::testing::PrintToString(Bytes);
  }
}

TEST(InstructionDecoderRefusalTest, ReadsNoMoreThanFifteenBytes)
{
  // Twenty operand-size prefixes come before a valid opcode (in al, dx). An x86 instruction is at
  // most 15 bytes long, so the decoder must give up before it reaches that opcode, although the
  // buffer goes on.
  std::vector<uint8_t> Bytes(20, 0x66);
  Bytes.push_back(0xEC);
  HardwareAccess Access;
  EXPECT_FALSE(vp::image::DecodeHardwareAccess(Bytes.data(), Bytes.size(), Registers(), Access));
}

// Completion writes the register as the processor does: 8 and 16 bits keep
// the rest, 32 bits clear the upper half, movsx extends the sign, and RIP
// steps past the instruction.
TEST(InstructionDecoderCompleteTest, WritesRegistersAsTheProcessor)
{
  const struct {
    const char *Name;
    std::vector<uint8_t> Bytes;
    // The value as the bus would deliver it, before any extension or merging into the register.
    uint64_t BusValue;
    int Register;
    uint64_t Expected;
  } Cases[] = {
    {"in al keeps the rest", {0xEC}, 0xAB, 0, 0x11111111111111ABULL},
    {"in ax keeps the rest", {0x66, 0xED}, 0xABCD, 0, 0x111111111111ABCDULL},
    {"in eax clears the top", {0xED}, 0xABCDEF01, 0, 0xABCDEF01ULL},
    {"mov ah", {0x8A, 0x61, 0x17}, 0x5A, 0, 0x1111111111115A11ULL},
    {"movzx to 32 bits", {0x0F, 0xB6, 0x19}, 0x80, 3, 0x80},
    {"movsx byte to 64 bits", {0x48, 0x0F, 0xBE, 0x19}, 0x80, 3, 0xFFFFFFFFFFFFFF80ULL},
    {"movsx word to 16 bits", {0x66, 0x0F, 0xBF, 0x19}, 0x8001, 3, (Filler & ~0xFFFFULL) | 0x8001},
    {"movsxd", {0x48, 0x63, 0x19}, 0x80000000, 3, 0xFFFFFFFF80000000ULL},
    {"64-bit load", {0x48, 0x8B, 0x19}, 0x0123456789ABCDEFULL, 3, 0x0123456789ABCDEFULL},
  };
  for (const auto &Case : Cases) {
    CpuRegisters R = Registers();
    // Most rows load into rbx, so it gets a pattern in which kept and cleared bits can be told
    // apart: the 16-bit movsx must keep the upper 48 bits. No row uses rbx in its address.
    R.Gpr[3] = Filler;
    HardwareAccess Access;
    ASSERT_TRUE(vp::image::DecodeHardwareAccess(Case.Bytes.data(), Case.Bytes.size(), R, Access)) << Case.Name;
    vp::image::CompleteAccess(Access, Case.BusValue, R);
    EXPECT_EQ(R.Gpr[Case.Register], Case.Expected) << Case.Name;
    // Compares with a fresh Registers(), because completing the access has already changed R.
    EXPECT_EQ(R.Rip, Registers().Rip + Case.Bytes.size()) << Case.Name;
  }
}

TEST(InstructionDecoderCompleteTest, StoresTakeTheirValue)
{
  const struct {
    std::vector<uint8_t> Bytes;
    uint64_t Expected;
    // clang-format off
  } Cases[] = {
    {{0x88, 0x61, 0x00}, 0x11},                          // ah
    {{0x66, 0x89, 0x01}, 0x1111},                        // ax
    {{0x48, 0xC7, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, ~0ULL}, // imm32 sign-extended
    {{0xC6, 0x01, 0x7E}, 0x7E},
    {{0xEF}, 0x11111111},                                // out dx, eax
  };
  // clang-format on
  for (const auto &Case : Cases) {
    // Constant, since working out the value of a store needs the registers but does not change
    // them.
    const CpuRegisters R = Registers();
    HardwareAccess Access;
    ASSERT_TRUE(vp::image::DecodeHardwareAccess(Case.Bytes.data(), Case.Bytes.size(), R, Access));
    // The value must be cut to the access width: rax holds 0x11 in every byte, so the 16-bit store
    // gives 0x1111 and the 32-bit out gives 0x11111111.
    EXPECT_EQ(vp::image::StoreValue(Access, R), Case.Expected) << ::testing::PrintToString(Case.Bytes);
  }
}

} // namespace
