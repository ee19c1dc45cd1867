// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fault-driven emulation on a real UEFI image (Tests/Support/
// AccessProbeImage.c, built with clang and lld-link): each case makes one
// access in one instruction form; the bus records what reached it and the
// case returns what the image's register got.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Image/FaultEmulation.h"
#include "Image/MapFile.h"
#include "Image/PeImage.h"
#include "Image/PhysicalAddressSpace.h"
#include "SmiWatchdog.h"

namespace {

using vp::image::PhysicalAddressSpace;

// Stands in for the hardware behind the emulation. Each access becomes one line of text in Log,
// which the tests compare whole, so an extra, missing, split or reordered access fails just as a
// wrong value does.
class RecordingBus : public vp::image::HardwareBus {
public:
  uint32_t PortRead(uint16_t Port, unsigned Width) override
  {
    Log.push_back("in " + Hex(Port) + "/" + std::to_string(Width));
    // The value goes back uncut whatever the Width, so narrowing it is left to the emulated
    // instruction: a one-byte in must yield 0xC0 and a two-byte one 0xC1C0.
    return PortValue;
  }
  void PortWrite(uint16_t Port, unsigned Width, uint32_t Value) override
  {
    Log.push_back("out " + Hex(Port) + "/" + std::to_string(Width) + "=" + Hex(Value));
  }
  // Asks the address space's own rule, so the two cannot disagree about which addresses are
  // emulated.
  bool ClaimsMemory(uint64_t Address, unsigned Width) const override { return PhysicalAddressSpace::Emulated(Address, Width); }
  uint32_t MemoryRead(uint64_t Address, unsigned Width, uint64_t Rip) override
  {
    Log.push_back("read " + Hex(Address) + "/" + std::to_string(Width));
    Rips.push_back(Rip);
    uint32_t Value = 0;
    // Little-endian: 0x34 at 0x410 and 0x12 at 0x411 give 0x1234. An address no test has set reads
    // as zero, because the map's operator[] inserts it. Width must not exceed 4, or the shift
    // would leave the 32-bit value.
    for (unsigned i = 0; i < Width; ++i) {
      Value |= static_cast<uint32_t>(Bytes[Address + i]) << (8 * i);
    }
    return Value;
  }
  void MemoryWrite(uint64_t Address, unsigned Width, uint32_t Value, uint64_t Rip) override
  {
    // Only logged: Bytes stays as it was, so a later read still returns what the test put there.
    Log.push_back("write " + Hex(Address) + "/" + std::to_string(Width) + "=" + Hex(Value));
    Rips.push_back(Rip);
  }
  static std::string Hex(uint64_t Value)
  {
    char Text[24];
    std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Value));
    return Text;
  }
  // Four different bytes, so a result shows which of them reached the register.
  uint32_t PortValue = 0xC3C2C1C0;
  std::map<uint64_t, uint8_t> Bytes;
  std::vector<std::string> Log;
  std::vector<uint64_t> Rips; // of each memory access
};

using ProbeEntry = uint64_t(__attribute__((ms_abi)) *)(uint64_t Case, uint64_t Arg);

// Places and starts the probe image afresh for each test, so the log and the access count begin
// empty.
class FaultEmulationTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    const std::string Path = USBSMM_ACCESS_PROBE_IMAGE;
    if (Path.empty()) {
      GTEST_SKIP() << "needs clang and lld-link (Debian packages clang, lld) to build the probe image";
    }
    // A host where the address space cannot be set up skips the test instead of failing it. The
    // skip returns from SetUp with Entry and Emulation still null; gtest then leaves out the test
    // body but still runs TearDown.
    try {
      Space = std::make_unique<PhysicalAddressSpace>();
    } catch (const std::exception &Error) {
      GTEST_SKIP() << Error.what();
    }
    std::ifstream In(Path, std::ios::binary);
    ASSERT_TRUE(In) << Path;
    const std::vector<uint8_t> File{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    const vp::image::PeLayout Layout = vp::image::ParsePeImage(File);
    const uint64_t Base = PhysicalAddressSpace::Smram.Base + 0x100000;
    // Placing writes the image's bytes and its relocated pointers, so it comes before the
    // protection.
    vp::image::PlacePeImage(File, Layout, PhysicalAddressSpace::At(Base), Base);
    vp::image::ProtectPeImage(Layout, PhysicalAddressSpace::At(Base));
    // The image runs inside this process at the address it was relocated to, hence a plain
    // function pointer; ms_abi matches the calling convention of UEFI code.
    Entry = reinterpret_cast<ProbeEntry>(Base + Layout.EntryRva);
    // Spans the whole image, headers and data included, not just its code section.
    Code = {Base, Layout.SizeOfImage};
    Emulation = std::make_unique<vp::image::FaultEmulation>(Bus, Base, Layout.SizeOfImage, "AccessProbe.efi");
  }
  void TearDown() override
  {
    // Reverse of the order in SetUp: the emulation goes while the address space it works on still
    // exists.
    Emulation.reset();
    Space.reset();
  }

  std::unique_ptr<PhysicalAddressSpace> Space;
  RecordingBus Bus;
  std::unique_ptr<vp::image::FaultEmulation> Emulation;
  ProbeEntry Entry = nullptr;
  vp::image::AddressRange Code = {};
};

TEST_F(FaultEmulationTest, PortInstructionsReachTheBus)
{
  // Arguments wider than the access check that only the low part goes out: 0x141 leaves as 0x41 in
  // case 6, 0x18005 as 0x8005 in case 7.
  const struct {
    uint64_t Case;
    uint64_t Arg;
    uint64_t Result;
    const char *Access;
    // clang-format off
  } Cases[] = {
    {0, 0, 0xC0, "in 0x61/1"},
    {1, 0x64, 0xC0, "in 0x64/1"},
    {2, 0xCFC, 0xC1C0, "in 0xcfc/2"},
    {3, 0x1234, 0xC3C2C1C0, "in 0x1234/4"},         // the upper half of rax cleared
    {4, 0, 0xC3C2C1C0, "in 0x70/4"},
    {5, 0x5A, 0, "out 0x80/1=0x5a"},
    {6, 0x141, 0, "out 0x3f8/1=0x41"},
    {7, 0x18005, 0, "out 0xcf8/2=0x8005"},
    {8, 0x80000010, 0, "out 0xcfc/4=0x80000010"},
    {9, 0x12345678, 0, "out 0x70/4=0x12345678"},
  };
  // clang-format on
  for (const auto &Case : Cases) {
    Bus.Log.clear();
    EXPECT_EQ(Entry(Case.Case, Case.Arg), Case.Result) << Case.Access;
    EXPECT_EQ(Bus.Log, std::vector<std::string>{Case.Access});
  }
  // One access for each of the ten rows above; a new row changes this number.
  EXPECT_EQ(Emulation->PortAccesses(), 10u);
}

TEST_F(FaultEmulationTest, MemoryFormsReachTheBus)
{
  Bus.Bytes[0x417] = 0x96;
  Bus.Bytes[0x410] = 0x34;
  Bus.Bytes[0x411] = 0x12;
  Bus.Bytes[0x40A] = 0xCD;
  Bus.Bytes[0x40B] = 0xAB;
  // Two adjacent eight-byte patterns, 0x10 to 0x17 and 0xE0 to 0xE7, so a read at the wrong
  // address or with its halves swapped shows in the result.
  for (unsigned i = 0; i < 8; ++i) {
    Bus.Bytes[0x80000018 + i] = static_cast<uint8_t>(0x10 + i);
    Bus.Bytes[0x80000010 + i] = static_cast<uint8_t>(0xE0 + i);
  }
  // Case 13 reads 0x80000000 + 8 * 3 as two 32-bit halves, low half first. Case 14 stores bits 8
  // to 15 of its argument; case 15 loads into those bits and must keep the low 0x11. Case 16
  // sign-extends 0x96 to 64 bits.
  const struct {
    uint64_t Case;
    uint64_t Arg;
    uint64_t Result;
    std::vector<std::string> Accesses;
  } Cases[] = {
    {10, 0, 0x96, {"read 0x417/1"}},
    {11, 0x10, 0x1234, {"read 0x410/2"}},
    {12, 0xF8, 0, {"write 0x800000f8/4=0xa5a5a5a5"}},
    {13, 3, 0x1716151413121110ULL, {"read 0x80000018/4", "read 0x8000001c/4"}},
    {14, 0x7700, 0, {"write 0x410/1=0x77"}},
    {15, 0x1111, 0x9611, {"read 0x417/1"}},
    {16, 0, 0xFFFFFFFFFFFFFF96ULL, {"read 0x417/1"}},
    {17, 4, 0xABCD, {"read 0x40a/2"}},
    {18, 0x20, 0, {"write 0x80000020/2=0xbeef"}},
    {19, 0, 0xE3E2E1E0, {"read 0x80000010/4"}},
    {20, 0x0102030405060708ULL, 0, {"write 0x80000008/4=0x5060708", "write 0x8000000c/4=0x1020304"}},
  };
  for (const auto &Case : Cases) {
    Bus.Log.clear();
    Bus.Rips.clear();
    EXPECT_EQ(Entry(Case.Case, Case.Arg), Case.Result) << "case " << Case.Case;
    EXPECT_EQ(Bus.Log, Case.Accesses) << "case " << Case.Case;
    // Each access names the instruction that made it; both halves of a
    // 64-bit one the same.
    ASSERT_EQ(Bus.Rips.size(), Case.Accesses.size()) << "case " << Case.Case;
    for (const uint64_t Rip : Bus.Rips) {
      EXPECT_TRUE(Code.Holds(Rip, 1)) << "case " << Case.Case << " rip " << RecordingBus::Hex(Rip);
      EXPECT_EQ(Rip, Bus.Rips.front()) << "case " << Case.Case;
    }
  }
}

TEST_F(FaultEmulationTest, RelocatedPointerRuns)
{
  EXPECT_EQ(Entry(21, 0), 0x1122334455667788ULL); // through a pointer the loader fixed
  // The pointer leads to ordinary memory inside the image, which must not go through the bus.
  EXPECT_TRUE(Bus.Log.empty());
}

// Each trap, and a jump to itself inside an SMI, stops the run at the
// instruction: the linker's map gives its offset by the label beside it.
TEST_F(FaultEmulationTest, TrapsAndAHangStopAtTheirInstruction)
{
  const std::string Image = USBSMM_ACCESS_PROBE_IMAGE;
  // Replaces the four characters of ".efi": the map lies beside the image under the same name.
  const vp::image::MapFile Map = vp::image::MapFile::Read(Image.substr(0, Image.size() - 4) + ".map");
  constexpr uint64_t Limit = 50000; // microseconds
  // What and Bytes are pieces of a regular expression, hence the escaped parentheses. The divide
  // pattern accepts a div by any register, with or without a REX prefix.
  const struct {
    uint64_t Case;
    const char *Label;
    const char *What;
    const char *Bytes;
  } Cases[] = {
    {24, "ProbeInt3", "a breakpoint \\(int3\\)", "cc"},
    {25, "ProbeUd2", "an undefined instruction", "0f 0b"},
    {26, "ProbeDivide", "a divide error \\(a division by zero, or a quotient too large\\)", "(4[0-9a-f] )?f7 f[0-7]"},
    {27, "ProbeSelfJump", "an SMI did not return within 50 ms of processor time", "eb fe"},
  };
  for (const auto &Case : Cases) {
    const std::optional<uint32_t> Rva = Map.Rva(Case.Label);
    ASSERT_TRUE(Rva.has_value()) << Case.Label;
    const std::string Expected = std::string("^image stopped: ") + Case.What + " at " + RecordingBus::Hex(Code.Base + *Rva) +
                                 " \\(AccessProbe.efi\\+" + RecordingBus::Hex(*Rva) + "\\), bytes " + Case.Bytes + "( |$)";
    // The statement runs in a child process, so the stop ends only the child and the loop goes on
    // with this fixture intact. The watchdog is armed there too; the self-jump needs it, while the
    // traps stop the run by themselves.
    EXPECT_EXIT(
      {
        vp::watchdog::SmiBegins(Limit);
        Entry(Case.Case, 0);
      },
      ::testing::ExitedWithCode(vp::image::ExitImageStopped), Expected)
      << Case.Label;
  }
}

TEST_F(FaultEmulationTest, UndecodableInstructionStopsWithItsBytes)
{
  // f4 is hlt, which faults in user mode but makes no memory or port access that could be carried
  // out on the bus.
  EXPECT_EXIT(Entry(22, 0), ::testing::ExitedWithCode(vp::image::ExitImageStopped),
              "image stopped: cannot emulate the instruction at 0x[0-9a-f]+ \\(AccessProbe.efi\\+0x[0-9a-f]+\\), bytes f4");
}

TEST_F(FaultEmulationTest, WildAccessStopsWithItsAddress)
{
  // 48 8b 00 is a 64-bit load through rax. The message gives the full 8 bytes, not the 4-byte
  // halves in which a device would see such a load.
  EXPECT_EXIT(Entry(23, 0), ::testing::ExitedWithCode(vp::image::ExitImageStopped),
              "read of 8 bytes at 0x123456789000, which is neither memory nor a device at 0x[0-9a-f]+ "
              "\\(AccessProbe.efi\\+0x[0-9a-f]+\\), bytes 48 8b 00");
}

} // namespace
