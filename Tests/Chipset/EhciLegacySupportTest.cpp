// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset layer's EHCI accesses on the virtual controllers: the memory
// window opened only while memory space is off and put back as found, the
// read-modify-writes of the legacy-support pair, a controller that is gone.
#include <gtest/gtest.h>

#include "Chipset/EhciLegacySupport.h"
#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace {

using vp::EhciController;

// Sets PCI configuration registers of a virtual EHCI controller directly, calls the chipset layer
// and reads the registers back to see what it changed. Each test gets a fresh platform with
// controller 0 of a USB world on it. The window tests pair an open with a restore and compare the
// registers before and after; the others cover an empty device slot and the legacy-support
// registers.
class EhciLegacySupportTest : public ::testing::Test {
protected:
  uint32_t Config(unsigned Register, unsigned Width = 4) { return Vp.Pci.Read(Hc.PciAddress() + Register, Width); }
  void SetConfig(unsigned Register, uint32_t Value, unsigned Width = 4) { Vp.Pci.Write(Hc.PciAddress() + Register, Width, Value); }

  // The order of these members matters: World is built on Vp, and Hc refers to a controller inside
  // World.
  vp::VirtualPlatform Vp;
  vp::UsbWorld World{Vp};
  EhciController &Hc = World.Controller(0);
};

TEST_F(EhciLegacySupportTest, WindowOpensForAClosedControllerAndIsPutBack)
{
  constexpr uint32_t Recorded = 0xD0000000;
  SetConfig(EhciController::Bar0Register, 0);
  // Bits 1 and 2, memory space and bus master, are off, while bit 10 is on to show that opening
  // keeps the other bits: 0x0400 | 0x0006 = 0x0406.
  SetConfig(EhciController::CommandRegister, 0x0400, 2);

  EHCI_MEMORY_WINDOW Window{};
  ASSERT_TRUE(EhciOpenMemoryWindow(Hc.PciAddress(), Recorded, Hc.UsbLegCtlSts(), &Window));
  EXPECT_TRUE(Window.Opened);
  EXPECT_EQ(Window.OperationalBase, Recorded);
  EXPECT_EQ(Config(EhciController::Bar0Register), Recorded);
  EXPECT_EQ(Config(EhciController::CommandRegister, 2), 0x0406u); // memory space and bus master on

  EhciRestoreMemoryWindow(&Window);
  EXPECT_EQ(Config(EhciController::CommandRegister, 2), 0x0400u);
  EXPECT_EQ(Config(EhciController::Bar0Register), 0u);
}

TEST_F(EhciLegacySupportTest, AnOpenControllerIsUsedWhereItDecodesAndNotWritten)
{
  const uint32_t Command = Config(EhciController::CommandRegister, 2);
  // If memory space were off here, the open call would take the other path and the test would
  // prove nothing.
  ASSERT_NE(Command & EhciController::CommandMemorySpace, 0u);

  EHCI_MEMORY_WINDOW Window{};
  ASSERT_TRUE(EhciOpenMemoryWindow(Hc.PciAddress(), 0xD0000000, Hc.UsbLegCtlSts(), &Window));
  EXPECT_FALSE(Window.Opened);
  // The recorded base 0xD0000000 is passed in but not used, because the controller already decodes
  // at its own BAR.
  EXPECT_EQ(Window.OperationalBase, Hc.Bar0());
  EhciRestoreMemoryWindow(&Window);
  EXPECT_EQ(Config(EhciController::CommandRegister, 2), Command);
  EXPECT_EQ(Config(EhciController::Bar0Register), Hc.Bar0());

  UINT32 Base = 0;
  EXPECT_TRUE(EhciReadDecodedOperationalBase(Hc.PciAddress(), Hc.UsbLegCtlSts(), &Base));
  EXPECT_EQ(Base, Hc.Bar0());
}

TEST_F(EhciLegacySupportTest, NothingAnswersWhereNoControllerIs)
{
  constexpr uint64_t Nowhere = 3ULL << 15; // bus 0, device 3
  EHCI_MEMORY_WINDOW Window{};
  EXPECT_FALSE(EhciOpenMemoryWindow(Nowhere, 0xD0000000, 0, &Window));
  // A marker value: a failed read must leave the caller's variable as it was.
  UINT32 Base = 0x1234;
  EXPECT_FALSE(EhciReadDecodedOperationalBase(Nowhere, 0, &Base));
  EXPECT_EQ(Base, 0x1234u);
  EXPECT_EQ(EhciReadLegSup(Nowhere + EhciController::UsbLegSupRegister), EhciLegSupAbsent);
}

TEST_F(EhciLegacySupportTest, LegSupChangesClearThenSetInOneWrite)
{
  const uint64_t LegSup = Hc.PciAddress() + EhciController::UsbLegSupRegister;
  // The second argument names the bits to clear and the third the bits to set.
  EhciChangeLegSup(LegSup, 0, EhciLegSupBiosOwned);
  EXPECT_EQ(EhciReadLegSup(LegSup) & (EhciLegSupBiosOwned | EhciLegSupOsOwned), EhciLegSupBiosOwned);
  EhciChangeLegSup(LegSup, EhciLegSupBiosOwned, 0);
  EXPECT_EQ(EhciReadLegSup(LegSup) & EhciLegSupBiosOwned, 0u);

  EhciChangeLegCtlSts(LegSup, 0, 0x3F);
  EXPECT_EQ(EhciReadLegCtlSts(LegSup) & 0x3F, 0x3Fu);
  // All six low bits were set just before, so enables found clear here were cleared by this call.
  EhciChangeLegCtlSts(LegSup, EhciLegCtlSmiEnables, 0);
  EXPECT_EQ(EhciReadLegCtlSts(LegSup) & EhciLegCtlSmiEnables, 0u);
}

} // namespace
