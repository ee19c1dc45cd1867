// SPDX-License-Identifier: BSD-2-Clause-Patent
// The EHCI controller's registers as firmware and an OS reach them: PCI
// configuration through the window, operational registers at BAR0.
#include <gtest/gtest.h>

#include <functional>

#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace {

using vp::EhciController;

// Exercises the virtual EHCI controller's register rules, which the drivers' acknowledgements and
// the SMI line depend on. Config and SetConfig go through the PCI window, Op and SetOp through
// memory at the current BAR0, while Plug, Unplug, TransferDone and SetPresent play the hardware's
// side. An event sets bits in USBSTS, these show in the upper half of USBLEGCTLSTS, and together
// with the enables in its lower half they decide SmiAsserted. Vp.HcSmi is left unset, so no
// handler clears a status behind a test's back.
class EhciControllerTest : public ::testing::Test {
protected:
  uint32_t Config(unsigned Register, unsigned Width = 4) { return Vp.Pci.Read(Hc.PciAddress() + Register, Width); }
  void SetConfig(unsigned Register, uint32_t Value, unsigned Width = 4) { Vp.Pci.Write(Hc.PciAddress() + Register, Width, Value); }
  uint32_t Op(unsigned Offset) { return Vp.MmioRead(Hc.Bar0() + Offset, 4); }
  void SetOp(unsigned Offset, uint32_t Value) { Vp.MmioWrite(Hc.Bar0() + Offset, 4, Value); }

  vp::VirtualPlatform Vp;
  vp::UsbWorld World{Vp};
  EhciController &Hc = World.Controller(0);
  vp::UsbDevice Device{"d", {}};
};

TEST_F(EhciControllerTest, TheTwoControllersSitAtTheirPciFunctions)
{
  // The window gives each function 4 KiB, so the device number starts at bit 15: device 0x1D,
  // function 0 is at 0xE8000.
  EXPECT_EQ(World.Controller(0).PciAddress(), 0x1DULL << 15);
  EXPECT_EQ(World.Controller(1).PciAddress(), 0x1AULL << 15);
  EXPECT_EQ(Vp.Pci.Read(0x1DULL << 15, 2), 0x8086u);
  // Read as bytes from 0x09 upwards: interface 0x20, subclass 0x03, class 0x0C.
  EXPECT_EQ(Vp.Pci.Read((0x1AULL << 15) + 0x09, 3), 0x0C0320u);           // serial bus, USB, EHCI
  EXPECT_EQ(Config(EhciController::UsbLegSupRegister) & 0xFFFF, 0x0001u); // capability 1, no next one
}

TEST_F(EhciControllerTest, UsbStsClearsOnlyTheBitsWrittenAsOneAndShowsInLegCtlSts)
{
  // A failed transfer sets bit 0 and bit 1, and the plug sets bit 2, which gives 0x07.
  Hc.TransferDone(true);
  Hc.Plug(0, &Device);
  EXPECT_EQ(Op(EhciController::UsbStsRegister) & 0x3F, 0x07u);
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister) >> 16 & 0x3F, 0x07u);

  // Write only the bit that was handled: 0x07 becomes 0x05. Writing back the value read would also
  // drop the sources not yet served.
  SetOp(EhciController::UsbStsRegister, 0x02);
  EXPECT_EQ(Op(EhciController::UsbStsRegister) & 0x3F, 0x05u);
  SetConfig(EhciController::UsbLegCtlStsRegister, 0x003F0000); // the mirror is read-only
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister) >> 16 & 0x3F, 0x05u);
  SetOp(EhciController::UsbStsRegister, 0xFFFFFFFF);
  EXPECT_EQ(Op(EhciController::UsbStsRegister) & 0x3F, 0u);
}

TEST_F(EhciControllerTest, LegCtlStsKeepsEnablesAndClearsStatusOnlyByWritingOne)
{
  // Of the low half only the enables 0 to 5 and 13 to 15 stick, giving 0xE03F; the ones written to
  // bits 6 to 12 and 22 to 28 are dropped.
  SetConfig(EhciController::UsbLegCtlStsRegister, 0x1FC0FFFF);
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister), 0x0000E03Fu);

  SetConfig(EhciController::UsbLegCtlStsRegister, 0x2000);
  SetConfig(EhciController::UsbLegSupRegister + 3, 1, 1); // the OS asks
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister), 0x20002000u);
  SetConfig(EhciController::UsbLegCtlStsRegister, 0x2000); // 0 in bit 29 leaves it
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister), 0x20002000u);
  // The usual acknowledgement: the one read in bit 29 clears it, and the one in bit 13 keeps the
  // enable.
  SetConfig(EhciController::UsbLegCtlStsRegister, Config(EhciController::UsbLegCtlStsRegister));
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister), 0x00002000u);
}

TEST_F(EhciControllerTest, OwnershipChangeIsSeenOnlyWhenTheOsBitChangesWithBit13Set)
{
  struct Case {
    uint32_t Enables;
    uint32_t LegSupWrite;
    bool Change;
    // clang-format off
  } Cases[] = {
    {0x0000, 0x01000000, false},        // OS bit changes, SMI on ownership not enabled
    {0x2000, 0x01000000, true},
    {0x2000, 0x00010000, false},        // only the BIOS bit changes
    {0x2000, 0x00000000, false},        // nothing changes
  };
  // clang-format on
  for (const Case &C : Cases) {
    // The order matters. After a row that set the OS bit with bit 13 on, this write is itself an
    // ownership change and sets bit 29; the next write clears that and loads the row's enables.
    SetConfig(EhciController::UsbLegSupRegister, 0);
    SetConfig(EhciController::UsbLegCtlStsRegister, 0xE0000000 | C.Enables);
    SetConfig(EhciController::UsbLegSupRegister, C.LegSupWrite);
    EXPECT_EQ((Config(EhciController::UsbLegCtlStsRegister) & (1u << 29)) != 0, C.Change) << std::hex << C.LegSupWrite;
    // The ownership bits take the written value whether or not a change was reported.
    EXPECT_EQ(Config(EhciController::UsbLegSupRegister) & 0x01010000, C.LegSupWrite);
  }
  SetConfig(EhciController::UsbLegSupRegister + 3, 1, 1);
  SetConfig(EhciController::UsbLegCtlStsRegister, 0xE0002000);
  SetConfig(EhciController::UsbLegSupRegister + 3, 0, 1); // the OS gives back: a change too
  EXPECT_NE(Config(EhciController::UsbLegCtlStsRegister) & (1u << 29), 0u);
}

TEST_F(EhciControllerTest, OperationalRegistersAnswerOnlyAtBar0WithMemorySpaceOn)
{
  // Saved because BAR0 moves below and the old address must then be tried.
  const uint32_t Bar0 = Hc.Bar0();
  EXPECT_EQ(Bar0, vp::UsbWorld::Bar0Base);
  EXPECT_EQ(Op(EhciController::UsbCmdRegister), 0x00080000u);

  SetConfig(EhciController::CommandRegister, 0, 2);
  EXPECT_EQ(Vp.MmioRead(Bar0, 4), 0xFFFFFFFFu);
  // A write while memory space is off is dropped, not deferred: the register still reads
  // 0x00080000 once decoding is back.
  Vp.MmioWrite(Bar0 + EhciController::UsbCmdRegister, 4, 1); // lost
  SetConfig(EhciController::CommandRegister, EhciController::CommandMemorySpace, 2);
  EXPECT_EQ(Vp.MmioRead(Bar0, 4), 0x00080000u);

  SetConfig(EhciController::Bar0Register, 0xFEA00000);
  EXPECT_EQ(Vp.MmioRead(Bar0, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Vp.MmioRead(0xFEA00000, 4), 0x00080000u);
  SetConfig(EhciController::Bar0Register, 0xFFFFFFFF); // sizing: 1 KiB of memory
  // The low ten bits stay zero however they are written, and 2 to the power 10 is the size, 1024
  // bytes.
  EXPECT_EQ(Config(EhciController::Bar0Register), 0xFFFFFC00u);
}

TEST_F(EhciControllerTest, RootPortsShowConnectAndDisconnectAsPortChanges)
{
  // Ports count from zero and each has a 4-byte register, so port 3 is 12 bytes past the first.
  const unsigned PortSc = EhciController::PortScRegister + 4 * 3;
  Hc.Plug(3, &Device);
  EXPECT_EQ(Op(PortSc) & 0x0F, 0x03u); // connected, changed
  EXPECT_NE(Op(EhciController::UsbStsRegister) & EhciController::StsPortChange, 0u);
  // The connect change bit is cleared by writing one, so it is masked out; a plain
  // read-modify-write would acknowledge it by accident.
  SetOp(PortSc, (Op(PortSc) & ~EhciController::PortConnectChange) | EhciController::PortResetBit);
  SetOp(PortSc, Op(PortSc) & ~EhciController::PortResetBit & ~EhciController::PortConnectChange);
  EXPECT_EQ(Op(PortSc) & 0x0F, 0x07u); // the reset enabled it, the change stays
  SetOp(PortSc, Op(PortSc));           // the change bit written back clears it
  EXPECT_EQ(Op(PortSc) & 0x0F, 0x05u);
  // Cleared here so that the check after the unplug can only see a new port change.
  SetOp(EhciController::UsbStsRegister, EhciController::StsPortChange);

  Hc.Unplug(3);
  // Bits 1 and 3 report the changes, bits 0 and 2 the lost connection and enable: 0x05 turns into
  // 0x0A.
  EXPECT_EQ(Op(PortSc) & 0x0F, 0x0Au); // gone, disabled, both changes
  EXPECT_NE(Op(EhciController::UsbStsRegister) & EhciController::StsPortChange, 0u);
  EXPECT_EQ(Hc.DeviceOn(3), nullptr);
}

TEST_F(EhciControllerTest, SmiIsAssertedWhileAnEnabledSourceIsPending)
{
  struct Case {
    uint32_t Enables;
    bool Transfer, Error, Port, Ownership;
    bool Asserted;
    // clang-format off
  } Cases[] = {
    {0x0000, true, true, true, false, false},
    {0x0001, true, false, false, false, true},
    {0x0002, true, false, false, false, false},   // a plain completion is no error
    {0x0002, true, true, false, false, true},
    {0x0004, false, false, true, false, true},
    {0x2000, false, false, false, true, true},
    {0x0017, false, false, false, true, false},   // ownership change without bit 13
  };
  // clang-format on
  for (const Case &C : Cases) {
    // A new controller for each row, so no pending status carries over. It is driven directly, not
    // through the platform.
    EhciController Fresh(0, 0, 0x1D26, 0xFE800000);
    // Bit 13 is on for every row while the events happen, because the ownership change is latched
    // only then. The row's own enables are written afterwards with zeros in the status bits, which
    // leaves a latched change pending; the last row needs that.
    Fresh.WriteConfig(EhciController::UsbLegCtlStsRegister, 4, C.Enables | 0x2000);
    if (C.Transfer) {
      Fresh.TransferDone(C.Error);
    }
    if (C.Port) {
      Fresh.Plug(0, &Device);
    }
    if (C.Ownership) {
      Fresh.WriteConfig(EhciController::UsbLegSupRegister + 3, 1, 1);
    }
    Fresh.WriteConfig(EhciController::UsbLegCtlStsRegister, 4, C.Enables);
    EXPECT_EQ(Fresh.SmiAsserted(), C.Asserted) << std::hex << C.Enables;
  }
}

} // namespace

namespace {

// Gone from the bus: all ones in configuration space, nothing decoded, no
// SMI; back again: reset as the platform firmware leaves a controller, with
// its devices still in their ports.
TEST_F(EhciControllerTest, AControllerThatIsGoneReadsAllOnesAndComesBackReset)
{
  const uint32_t Bar0 = Hc.Bar0();
  Hc.Plug(0, &Device);
  SetConfig(EhciController::UsbLegCtlStsRegister, EhciController::LegCtlUsbSmiEnables);
  SetConfig(EhciController::UsbLegSupRegister + 2, 1, 1);
  // The pending port change must assert the SMI first, or the later check that it is silent would
  // prove nothing.
  ASSERT_TRUE(Hc.SmiAsserted());

  Hc.SetPresent(false);
  EXPECT_EQ(Config(EhciController::CommandRegister, 2), 0xFFFFu);
  EXPECT_EQ(Config(EhciController::UsbLegSupRegister), 0xFFFFFFFFu);
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister), 0xFFFFFFFFu);
  EXPECT_EQ(Vp.MmioRead(Bar0 + EhciController::UsbStsRegister, 4), 0xFFFFFFFFu);
  EXPECT_FALSE(Hc.SmiAsserted());
  // Must leave no trace: after the return BAR0 reads 0, not 0x12345000.
  SetConfig(EhciController::Bar0Register, 0x12345000);

  Hc.SetPresent(true);
  EXPECT_EQ(Hc.Bar0(), 0u);
  EXPECT_EQ(Hc.Command(), 0u);
  EXPECT_EQ(Vp.MmioRead(Bar0 + EhciController::UsbStsRegister, 4), 0xFFFFFFFFu); // nothing decodes until assigned
  // Only the capability ID is left; the BIOS bit set above is gone with the reset.
  EXPECT_EQ(Hc.UsbLegSup(), 0x00000001u);
  EXPECT_EQ(Hc.UsbLegCtlSts(), 0u);
  EXPECT_FALSE(Hc.SmiAsserted());
  EXPECT_EQ(Hc.PortSc(0) & EhciController::PortConnect, EhciController::PortConnect);
}

// Every source beyond the transfers, ports and ownership: its status shows
// (USBSTS mirrored into USBLEGCTLSTS, or USBLEGCTLSTS itself), the SMI is
// asserted while it is pending and enabled, and clearing it (write 1)
// lets the SMI go. The configuration-write statuses latch only while their
// enable is set.
TEST_F(EhciControllerTest, EachFurtherSourceAssertsTheSmiWhilePendingAndEnabled)
{
  struct Case {
    const char *Name;
    std::function<void()> Event;
    uint32_t LegCtlStatus; // its bit in USBLEGCTLSTS
    uint32_t UsbSts;       // its bit in USBSTS, 0 for a configuration-space source
    uint32_t Enable;
  };
  const Case Cases[] = {
    {"FrameListRollover", [&] { Hc.FrameListRollover(); }, 1u << 19, EhciController::StsFrameListRollover, 1u << 3},
    {"AsyncAdvance", [&] { SetOp(EhciController::UsbCmdRegister, Op(EhciController::UsbCmdRegister) | 0x40); },
     1u << 21, EhciController::StsAsyncAdvance, 1u << 5},
    {"CommandWrite", [&] { SetConfig(EhciController::CommandRegister, Config(EhciController::CommandRegister, 2), 2); },
     1u << 30, 0, 1u << 14},
    {"Bar0Write", [&] { SetConfig(EhciController::Bar0Register, Hc.Bar0()); }, 1u << 31, 0, 1u << 15},
  };
  const auto Clear = [&](const Case &C) {
    if (C.UsbSts != 0) {
      SetOp(EhciController::UsbStsRegister, C.UsbSts);
    }
    SetConfig(EhciController::UsbLegCtlStsRegister, C.UsbSts == 0 ? C.LegCtlStatus : 0);
  };
  for (const Case &C : Cases) {
    C.Event(); // enable off
    EXPECT_EQ((Config(EhciController::UsbLegCtlStsRegister) & C.LegCtlStatus) != 0, C.UsbSts != 0) << C.Name;
    EXPECT_FALSE(Hc.SmiAsserted()) << C.Name;
    Clear(C);

    SetConfig(EhciController::UsbLegCtlStsRegister, C.Enable);
    EXPECT_FALSE(Hc.SmiAsserted()) << C.Name;
    C.Event();
    EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister), C.Enable | C.LegCtlStatus) << C.Name;
    EXPECT_EQ(Op(EhciController::UsbStsRegister) & 0x3F, C.UsbSts) << C.Name;
    EXPECT_TRUE(Hc.SmiAsserted()) << C.Name;
    SetConfig(EhciController::UsbLegCtlStsRegister, C.Enable); // 0 in every status bit: nothing cleared
    EXPECT_TRUE(Hc.SmiAsserted()) << C.Name;
    SetConfig(EhciController::UsbLegCtlStsRegister, 0); // enable off: the status stays, the SMI goes
    EXPECT_FALSE(Hc.SmiAsserted()) << C.Name;
    EXPECT_NE(Config(EhciController::UsbLegCtlStsRegister) & C.LegCtlStatus, 0u) << C.Name;
    SetConfig(EhciController::UsbLegCtlStsRegister, C.Enable);
    Clear(C);
    EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister) & C.LegCtlStatus, 0u) << C.Name;
    EXPECT_FALSE(Hc.SmiAsserted()) << C.Name;
    SetConfig(EhciController::UsbLegCtlStsRegister, 0);
  }
}

// The doorbell (USBCMD bit 6) is answered at once: it reads back 0 and
// USBSTS bit 5 is set; a write without it sets nothing.
TEST_F(EhciControllerTest, TheAsyncAdvanceDoorbellReadsBackZero)
{
  SetOp(EhciController::UsbCmdRegister, EhciController::CmdRun | EhciController::CmdAsyncAdvanceDoorbell);
  EXPECT_EQ(Op(EhciController::UsbCmdRegister), EhciController::CmdRun);
  EXPECT_EQ(Op(EhciController::UsbStsRegister) & 0x3F, EhciController::StsAsyncAdvance);
  SetOp(EhciController::UsbStsRegister, EhciController::StsAsyncAdvance);
  SetOp(EhciController::UsbCmdRegister, EhciController::CmdRun);
  EXPECT_EQ(Op(EhciController::UsbStsRegister) & 0x3F, 0u);
}

// Only a write of the command register's own bytes counts, not one of the
// status register beside it; any byte of BAR0 does.
TEST_F(EhciControllerTest, OnlyWritesOfTheCommandRegisterAndBar0SetTheirStatus)
{
  SetConfig(EhciController::UsbLegCtlStsRegister, (1u << 14) | (1u << 15));
  SetConfig(EhciController::CommandRegister + 2, 0, 2); // the status register
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister) >> 30, 0u);
  SetConfig(EhciController::CommandRegister + 1, 0, 1);
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister) >> 30, 1u);
  SetConfig(EhciController::Bar0Register + 3, Hc.Bar0() >> 24, 1);
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister) >> 30, 3u);
  SetConfig(EhciController::UsbLegCtlStsRegister, (1u << 14) | (1u << 15) | (1u << 31));
  EXPECT_EQ(Config(EhciController::UsbLegCtlStsRegister) >> 30, 1u);
}

} // namespace
