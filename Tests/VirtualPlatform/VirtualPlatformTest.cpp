// SPDX-License-Identifier: BSD-2-Clause-Patent
// The parts of the virtual platform the module relies on: interrupt
// controllers, port 0x92, the reset register, the PCH's trap register and
// regions, the processors' save states and the debug serial port.
#include <gtest/gtest.h>

#include "VirtualPlatform.h"

namespace {

// Drives the virtual platform's devices through the accesses its users make (port I/O, the host's
// in and out, memory-mapped I/O) and compares the results with the device state, which the tests
// also read and preset directly. googletest builds a new fixture for each test, so each starts
// from a fresh platform. Within a test the steps build on each other, since latches, selected
// registers and status bits carry over. Where a trap needs an SMI handler, a small lambda takes
// that part.
class VirtualPlatformTest : public ::testing::Test {
protected:
  vp::VirtualPlatform Vp;
};

TEST_F(VirtualPlatformTest, PicLatchesARisingLineAndDropsAFallenOne)
{
  vp::Pic8259 &Pic = Vp.Pics.Master;
  Vp.Pics.SetIrq(1, true);
  EXPECT_EQ(Pic.Irr, 0x02);
  Vp.Pics.SetIrq(1, true); // no new edge
  // Begin moves the request from IRR to ISR. The line is still high afterwards, yet IRR stays 0,
  // because only a rising edge latches.
  Vp.Pics.Begin(1);
  EXPECT_EQ(Pic.Irr, 0x00);
  EXPECT_EQ(Pic.Isr, 0x02);
  // Without this fall the next SetIrq would be no edge and request nothing.
  Vp.Pics.SetIrq(1, false);
  Vp.Pics.SetIrq(1, true);
  EXPECT_EQ(Pic.Irr, 0x02); // a new edge requests again
  Vp.Pics.SetIrq(1, false);
  EXPECT_EQ(Pic.Irr, 0x00); // taken back before it was served
  EXPECT_EQ(Pic.Isr, 0x02);
}

TEST_F(VirtualPlatformTest, PicCommandPortReadsTheRegisterOcw3Selected)
{
  // IRQ3 in service (ISR 0x08) and IRQ1 requested (IRR 0x02) give the two registers different
  // values, so each read shows which one is selected.
  Vp.Pics.SetIrq(3, true);
  Vp.Pics.Begin(3);
  Vp.Pics.SetIrq(1, true);
  EXPECT_EQ(Vp.IoRead(0x20, 1), 0x02u); // IRR after reset
  Vp.IoWrite(0x20, 1, 0x0B);
  EXPECT_EQ(Vp.IoRead(0x20, 1), 0x08u); // ISR
  EXPECT_EQ(Vp.IoRead(0x20, 1), 0x08u); // and it stays selected
  Vp.IoWrite(0x20, 1, 0x08);            // OCW3 without RR: selection kept
  EXPECT_EQ(Vp.IoRead(0x20, 1), 0x08u);
  Vp.IoWrite(0x20, 1, 0x0A);
  EXPECT_EQ(Vp.IoRead(0x20, 1), 0x02u);
}

TEST_F(VirtualPlatformTest, PicDataPortIsTheMaskAndMasksHoldBackPending)
{
  Vp.Pics.SetIrq(1, true);
  Vp.Pics.SetIrq(12, true);
  EXPECT_TRUE(Vp.Pics.Pending(1));
  EXPECT_TRUE(Vp.Pics.Pending(12));
  Vp.IoWrite(0x21, 1, 0x06); // IRQ1 and the cascade masked
  EXPECT_EQ(Vp.IoRead(0x21, 1), 0x06u);
  EXPECT_FALSE(Vp.Pics.Pending(1));
  EXPECT_FALSE(Vp.Pics.Pending(12));
  Vp.IoWrite(0x21, 1, 0x00);
  Vp.IoWrite(0xA1, 1, 0x10);
  EXPECT_FALSE(Vp.Pics.Pending(12));
  EXPECT_TRUE(Vp.Pics.Pending(1));
  EXPECT_TRUE(Vp.Pics.Master.Requested(1)); // a mask hides, it does not clear
}

TEST_F(VirtualPlatformTest, PicEndOfInterrupt)
{
  vp::Pic8259 &Pic = Vp.Pics.Master;
  Pic.Isr = 0x0A;
  Vp.IoWrite(0x20, 1, 0x20); // non-specific: the highest priority, line 1
  EXPECT_EQ(Pic.Isr, 0x08);
  Pic.Isr = 0x0A;
  Vp.IoWrite(0x20, 1, 0x63); // specific: line 3
  EXPECT_EQ(Pic.Isr, 0x02);
}

TEST_F(VirtualPlatformTest, SlaveIrqIsInServiceOnTheSlaveAndTheCascade)
{
  // IRQ12 sets bit 4 on the slave and, through the cascade, bit 2 on the master.
  Vp.Pics.SetIrq(12, true);
  EXPECT_EQ(Vp.Pics.Slave.Irr, 0x10);
  EXPECT_EQ(Vp.Pics.Master.Irr, 0x04);
  Vp.Pics.Begin(12);
  EXPECT_EQ(Vp.Pics.Slave.Isr, 0x10);
  EXPECT_EQ(Vp.Pics.Master.Isr, 0x04);
  Vp.IoWrite(0xA0, 1, 0x0B);
  EXPECT_EQ(Vp.IoRead(0xA0, 1), 0x10u);
  // Both controllers need their end of interrupt; a bit left on the master would keep the cascade
  // in service.
  Vp.Pics.End(12);
  EXPECT_EQ(Vp.Pics.Slave.Isr, 0x00);
  EXPECT_EQ(Vp.Pics.Master.Isr, 0x00);
}

TEST_F(VirtualPlatformTest, PicInitialisationResetsMaskAndTakesIcwsAsIcws)
{
  vp::Pic8259 &Pic = Vp.Pics.Master;
  Vp.IoWrite(0x21, 1, 0xFF);
  // Set by hand, like the full mask before it, so that ICW1 has something to reset.
  Pic.ReadIsr = true;
  Vp.IoWrite(0x20, 1, 0x11); // ICW1, ICW4 follows
  EXPECT_EQ(Pic.Imr, 0x00);
  EXPECT_FALSE(Pic.ReadIsr);
  // After ICW1 the next three data-port writes belong to the initialisation. Were they taken as
  // masks, IMR would end as 0x01 instead of 0x00.
  Vp.IoWrite(0x21, 1, 0x08); // ICW2
  Vp.IoWrite(0x21, 1, 0x04); // ICW3
  Vp.IoWrite(0x21, 1, 0x01); // ICW4
  EXPECT_EQ(Pic.Imr, 0x00);
  Vp.IoWrite(0x21, 1, 0xB8); // OCW1
  EXPECT_EQ(Pic.Imr, 0xB8);
}

TEST_F(VirtualPlatformTest, SystemControlPortAHoldsA20InBit1)
{
  Vp.HostOut(0x92, 0x53);
  EXPECT_EQ(Vp.HostIn(0x92), 0x53);
  EXPECT_TRUE(Vp.PortA.A20());
  // Differs from 0x53 in bit 1 alone, so nothing else can explain the change of A20.
  Vp.HostOut(0x92, 0x51);
  EXPECT_FALSE(Vp.PortA.A20());
}

TEST_F(VirtualPlatformTest, ResetIsRecordedWhenBit2Rises)
{
  // The steps share one platform, so each depends on the value before it. 0x02 to 0x06 raises bit
  // 2 and counts a reset, hard because bit 1 is set; 0x06 and 0x0E keep bit 2 high and count
  // nothing. After 0x00 drops it, 0x04 counts the second reset, this time not a hard one.
  const struct {
    uint8_t Write;
    unsigned Resets;
    bool Hard;
    // clang-format off
  } Steps[] = {
    {0x02, 0, false}, {0x06, 1, true}, {0x06, 1, true}, {0x0E, 1, true},
    {0x00, 1, true},  {0x04, 2, false}, {0x08, 2, false},
  };
  // clang-format on
  for (const auto &S : Steps) {
    Vp.HostOut(0xCF9, S.Write);
    EXPECT_EQ(Vp.Reset.Resets, S.Resets) << "after " << int(S.Write);
    EXPECT_EQ(Vp.Reset.HardReset, S.Hard) << "after " << int(S.Write);
    EXPECT_EQ(Vp.HostIn(0xCF9), S.Write);
  }
}

uint32_t LpcRead(vp::VirtualPlatform &Vp, unsigned Register, unsigned Width)
{
  return Vp.MmioRead(vp::PciSpace::WindowBase + vp::PchModel::LpcAddress + Register, Width);
}

void LpcWrite(vp::VirtualPlatform &Vp, unsigned Register, unsigned Width, uint32_t Value)
{
  Vp.MmioWrite(vp::PciSpace::WindowBase + vp::PchModel::LpcAddress + Register, Width, Value);
}

TEST_F(VirtualPlatformTest, TrapStatusClearsWhereOneIsWritten)
{
  // The high byte holds status, the low byte enables. Writing 0x05 to the status byte clears bits
  // 0 and 2 of 0x0F and leaves 0x0A.
  Vp.Pch.TrapRegister = 0x0F2F;
  LpcWrite(Vp, 0x95, 1, 0x05);
  EXPECT_EQ(Vp.Pch.TrapRegister, 0x0A2F);
  LpcWrite(Vp, 0x94, 1, 0x00); // the enable byte alone
  EXPECT_EQ(Vp.Pch.TrapRegister, 0x0A00);
  // A 16-bit write does both jobs at once: 0x08 clears that bit of status 0x0A, leaving 0x02,
  // while 0x2F is stored as the enables.
  LpcWrite(Vp, 0x94, 2, 0x082F);
  EXPECT_EQ(Vp.Pch.TrapRegister, 0x022F);
  EXPECT_EQ(LpcRead(Vp, 0x95, 1), 0x02u);
  EXPECT_EQ(LpcRead(Vp, 0x94, 2), 0x022Fu);
}

TEST_F(VirtualPlatformTest, BaseRegistersReadAsProgrammedAndCountTheirReads)
{
  EXPECT_EQ(LpcRead(Vp, 0x40, 4), vp::PchModel::DefaultPmBase | 1u);
  EXPECT_EQ(LpcRead(Vp, 0x48, 4), vp::PchModel::DefaultGpioBase | 1u);
  EXPECT_EQ(LpcRead(Vp, 0xF0, 4), vp::PchModel::DefaultRcba | 1u);
  EXPECT_EQ(Vp.Pch.BaseRegisterReads, 3u);
}

TEST_F(VirtualPlatformTest, ZeroBasesTakeTheirRegionsAway)
{
  // Both addresses come from the default bases, so they still name the old places once the base
  // registers are zero.
  const uint16_t IrqPort = vp::PchModel::DefaultPmBase + 0x70;
  const uint64_t DataRegister = vp::PchModel::DefaultRcba + 0x1E18;
  Vp.Pch.TrappedWriteData = 0xFE;
  EXPECT_EQ(Vp.MmioRead(DataRegister, 4), 0xFEu);
  Vp.MmioWrite(DataRegister, 4, 0); // read-only: the trap fills it
  EXPECT_EQ(Vp.MmioRead(DataRegister, 4), 0xFEu);

  Vp.Pch.PmBaseRegister = 0;
  Vp.Pch.RcbaRegister = 0;
  Vp.IoWrite(IrqPort, 1, 1);
  EXPECT_EQ(Vp.Pch.IrqGeneration, 0);
  EXPECT_FALSE(Vp.Pics.Master.Requested(1));
  EXPECT_EQ(Vp.MmioRead(DataRegister, 4), 0xFFFFFFFFu);
}

TEST_F(VirtualPlatformTest, HostKbcAccessTrapsOnlyWhileItsTrapIsEnabled)
{
  unsigned Smis = 0;
  Vp.KbcTrapSmi = [&] {
    ++Smis;
    // Stands in for an emulated data byte: a host read that returns 0x5A must have taken it from
    // the saved RAX.
    Vp.Cpus[Vp.HostCpu].Rax = 0x5A;
  };
  Vp.HostCpu = 1;
  EXPECT_EQ(Vp.HostIn(0x60), 0xFF);
  Vp.HostOut(0x64, 0xAA);
  EXPECT_EQ(Smis, 0u);
  EXPECT_EQ(Vp.Pch.TrapRegister, 0);

  // Status sits eight bits above its enable, so a trap through 0x0008 adds 0x0800 and the register
  // reads 0x0808.
  Vp.Pch.TrapRegister = 0x0008; // writes of port 0x64 only
  Vp.HostOut(0x64, 0xAA);
  EXPECT_EQ(Smis, 1u);
  EXPECT_EQ(Vp.Pch.TrapRegister, 0x0808);
  EXPECT_EQ(Vp.HostIn(0x64), 0xFF);
  EXPECT_EQ(Smis, 1u);

  Vp.Pch.TrapRegister = 0x0004;
  EXPECT_EQ(Vp.HostIn(0x64), 0x5A); // the access completes with the saved AL
  EXPECT_FALSE(Vp.Cpus[1].IoValid); // the record lasts only for its SMI
}

TEST_F(VirtualPlatformTest, TrappingProcessorShowsTheAccessInItsIoRecord)
{
  // Filled inside the SMI, as the I/O record is gone once the access completes.
  EFI_SMM_SAVE_STATE_IO_INFO Seen = {};
  Vp.Pch.TrapRegister = 0x000F;
  Vp.HostCpu = 2;
  Vp.KbcTrapSmi = [&] {
    ASSERT_EQ(Vp.Cpus.Read(sizeof Seen, EFI_SMM_SAVE_STATE_REGISTER_IO, 2, &Seen), EFI_SUCCESS);
  };
  Vp.HostOut(0x60, 0xED);
  EXPECT_EQ(Seen.IoPort, 0x60);
  EXPECT_EQ(Seen.IoData, 0xEDu);
  EXPECT_EQ(Seen.IoType, EFI_SMM_SAVE_STATE_IO_TYPE_OUTPUT);
  EXPECT_EQ(Vp.Cpus[2].Rax & 0xFF, 0xEDu);
  Vp.HostIn(0x64);
  EXPECT_EQ(Seen.IoPort, 0x64);
  EXPECT_EQ(Seen.IoType, EFI_SMM_SAVE_STATE_IO_TYPE_INPUT);
}

TEST_F(VirtualPlatformTest, SaveStateAccessFailsOutsideItsRules)
{
  EFI_SMM_SAVE_STATE_IO_INFO Io;
  uint64_t Value = 0;
  // No access has trapped, so there is no I/O record to return.
  EXPECT_EQ(Vp.Cpus.Read(sizeof Io, EFI_SMM_SAVE_STATE_REGISTER_IO, 0, &Io), EFI_NOT_FOUND);
  EXPECT_EQ(Vp.Cpus.Read(8, EFI_SMM_SAVE_STATE_REGISTER_IO, 0, &Io), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Vp.Cpus.Read(8, EFI_SMM_SAVE_STATE_REGISTER_RAX, 4, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Vp.Cpus.Read(3, EFI_SMM_SAVE_STATE_REGISTER_RAX, 0, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Vp.Cpus.Write(8, EFI_SMM_SAVE_STATE_REGISTER_IO, 0, &Io), EFI_UNSUPPORTED);
  // The failure is set for processor 1 alone and hits a read that is otherwise well formed.
  Vp.Cpus[1].FailAccess = true;
  EXPECT_EQ(Vp.Cpus.Read(8, EFI_SMM_SAVE_STATE_REGISTER_RAX, 1, &Value), EFI_DEVICE_ERROR);
}

TEST_F(VirtualPlatformTest, DebugSerialCollectsWholeLines)
{
  // The line feed completes the first line and the carriage return is not kept in it; "half" has
  // no line end and adds no assertion.
  for (char C : std::string("ASSERT a.cpp(1): x\r\nhalf")) {
    Vp.IoWrite(0x3F8, 1, static_cast<uint8_t>(C));
  }
  Vp.IoWrite(0x3FB, 1, 0x80); // line control: no text
  ASSERT_EQ(Vp.Assertions().size(), 1u);
  EXPECT_EQ(Vp.Assertions()[0], "ASSERT a.cpp(1): x");
  EXPECT_EQ(Vp.IoRead(0x3FD, 1) & 0x20, 0x20u); // transmitter ready
}

TEST_F(VirtualPlatformTest, DebugSerialTakesTheDivisorWhileDlabIsSet)
{
  Vp.IoWrite(0x3FB, 1, 0x83); // divisor latch access, 8N1
  // With DLAB set, ports 0x3F8 and 0x3F9 take the divisor. Collected as text, this 0x01 would
  // stand in front of "ASSERT" and the comparison below would fail.
  Vp.IoWrite(0x3F8, 1, 0x01); // 115200 baud
  Vp.IoWrite(0x3F9, 1, 0x00);
  // Clearing DLAB turns 0x3F8 back into the data port and has to come before the text.
  Vp.IoWrite(0x3FB, 1, 0x03);
  EXPECT_EQ(Vp.IoRead(0x3FB, 1), 0x03u);
  for (char C : std::string("ASSERT b.cpp(2): y\n")) {
    Vp.IoWrite(0x3F8, 1, static_cast<uint8_t>(C));
  }
  ASSERT_EQ(Vp.Assertions().size(), 1u);
  EXPECT_EQ(Vp.Assertions()[0], "ASSERT b.cpp(2): y");
}

} // namespace
