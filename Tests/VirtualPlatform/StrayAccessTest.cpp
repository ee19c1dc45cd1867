// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's memory-mapped accesses that go where none may: any byte in
// SMRAM, or an address nothing decodes. Each one that the module makes
// through the hosted seam is recorded with its address, width, direction
// and the module's code that made it; what decodes is not, nor what the
// rest of the platform and the tests reach directly. A reset and a
// snapshot restore start the list anew.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Chipset/EhciLegacySupport.h"
#include "PlatformSnapshot.h"
#include "Platform/IoLib.h"
#include "VirtualPlatform.h"

// The module's side, as a function of the process whose name the platform
// finds in its symbols. The barrier keeps the access from being a tail
// call, whose return address would lie in this function's caller.
extern "C" __attribute__((noinline)) uint32_t StrayAccessFromModuleCode(uint64_t Address, unsigned Width, bool Write)
{
  uint32_t Value = 0;
  switch (Width) {
    case 1: Write ? (void)MmioWrite8(Address, 0x5A) : (void)(Value = MmioRead8(Address)); break;
    case 2: Write ? (void)MmioWrite16(Address, 0x5A5A) : (void)(Value = MmioRead16(Address)); break;
    default: Write ? (void)MmioWrite32(Address, 0x5A5A5A5A) : (void)(Value = MmioRead32(Address)); break;
  }
  __asm__ volatile("" ::
                     : "memory");
  return Value;
}

namespace {

class StrayAccessTest : public ::testing::Test {
protected:
  vp::VirtualPlatform Vp;
};

TEST_F(StrayAccessTest, EachAccessIntoSmramOrWhereNothingDecodesIsRecorded)
{
  const struct {
    const char *Name;
    uint64_t Address;
    unsigned Width;
    bool Write;
    bool InSmram;
    // clang-format off
  } Cases[] = {
    {"ReadInSmram",            Vp.SmramBase() + 0x100,                          4, false, true},
    {"WriteInSmram",           Vp.SmramBase() + 0x104,                          2, true,  true},
    {"WriteOverSmramStart",    Vp.SmramBase() - 2,                              4, true,  true},
    {"ReadOfSmramLastByte",    Vp.SmramBase() + vp::VirtualPlatform::SmramSize - 1, 1, false, true},
    {"WriteWhereNothingIs",    0x90000000,                                      4, true,  false},
    {"ReadBelowSmram",         Vp.SmramBase() - 4,                              4, false, false},
    {"ReadAboveRam",           Vp.RamAddress(vp::VirtualPlatform::NormalRamSize), 1, false, false},
  };
  // clang-format on
  for (const auto &Case : Cases) {
    const size_t Before = Vp.StrayAccesses().size();
    StrayAccessFromModuleCode(Case.Address, Case.Width, Case.Write);
    ASSERT_EQ(Vp.StrayAccesses().size(), Before + 1) << Case.Name;
    const vp::StrayAccess &Stray = Vp.StrayAccesses().back();
    EXPECT_EQ(Stray.Address, Case.Address) << Case.Name;
    EXPECT_EQ(Stray.Width, Case.Width) << Case.Name;
    EXPECT_EQ(Stray.Write, Case.Write) << Case.Name;
    EXPECT_EQ(Stray.InSmram, Case.InSmram) << Case.Name;
    EXPECT_EQ(Stray.Caller.rfind("StrayAccessFromModuleCode+0x", 0), 0u) << Case.Name << ": " << Stray.Caller;
  }
  // A write into SMRAM is dropped: it would fault, the memory is read-only.
  EXPECT_EQ(Vp.MmioRead(Vp.SmramBase() + 0x104, 2), 0u); // the upper half of a stop command, not 0x5a5a
}

TEST_F(StrayAccessTest, WhatDecodesIsNoStrayAccess)
{
  vp::MmioRegion Region{0xFEB00000, 0x1000, [](uint64_t, unsigned) { return 0u; }, [](uint64_t, unsigned, uint32_t) {}};
  Vp.AddMmioRegion(Region);
  const uint64_t Decoded[] = {Vp.RamAddress(0x10), 0x417, 0x80000000, vp::PchModel::DefaultRcba + 0x100, 0xFEB00010};
  for (const uint64_t Address : Decoded) {
    StrayAccessFromModuleCode(Address, 4, false);
    StrayAccessFromModuleCode(Address, 4, true);
  }
  EXPECT_TRUE(Vp.StrayAccesses().empty()) << vp::DescribeStrayAccess(Vp.StrayAccesses().front());
}

// The siblings, the OS model and tests reach the platform directly: not
// the module's accesses.
TEST_F(StrayAccessTest, DirectAccessesOfThePlatformAreNotTheModules)
{
  Vp.MmioRead(Vp.SmramBase(), 4);
  Vp.MmioWrite(Vp.SmramBase(), 4, 0);
  Vp.MmioWrite(0x90000000, 4, 0);
  EXPECT_TRUE(Vp.StrayAccesses().empty());
}

// A C++ function of the module by its demangled name, and the text that
// names one stray access.
TEST_F(StrayAccessTest, TheModulesFunctionIsNamedInTheDescription)
{
  EhciClearUsbSts(Vp.SmramBase() + 0x200, EhciUsbStsPortChange);
  ASSERT_EQ(Vp.StrayAccesses().size(), 1u);
  const std::string Text = vp::DescribeStrayAccess(Vp.StrayAccesses()[0]);
  EXPECT_EQ(Text.rfind("stray MMIO write of 4 bytes at 0x7e000204 (in SMRAM) by ", 0), 0u) << Text;
  EXPECT_NE(Text.find("EhciClearUsbSts("), std::string::npos) << Text; // the caller, or at -O2 its own caller
  StrayAccessFromModuleCode(0x90000001, 1, false);
  EXPECT_EQ(vp::DescribeStrayAccess(Vp.StrayAccesses()[1]).rfind("stray MMIO read of 1 byte at 0x90000001 (nothing decodes it) by StrayAccessFromModuleCode+0x", 0),
            0u);
}

TEST_F(StrayAccessTest, AResetAndARestoreStartTheListAnew)
{
  const std::unique_ptr<vp::VirtualPlatform::Snapshot> Saved = Vp.TakeSnapshot();
  ASSERT_NE(Saved, nullptr);
  StrayAccessFromModuleCode(Vp.SmramBase(), 4, false);
  ASSERT_EQ(Vp.StrayAccesses().size(), 1u);
  ASSERT_TRUE(Vp.Restore(*Saved));
  EXPECT_TRUE(Vp.StrayAccesses().empty());
  StrayAccessFromModuleCode(Vp.SmramBase(), 4, false);
  ASSERT_EQ(Vp.StrayAccesses().size(), 1u);
  Vp.ResetPlatform();
  EXPECT_TRUE(Vp.StrayAccesses().empty());
}

} // namespace
