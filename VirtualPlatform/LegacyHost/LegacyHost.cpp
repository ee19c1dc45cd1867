// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "LegacyHost/LegacyHost.h"

#include "Kbc8042Status.h"
#include "ModuleImage.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

constexpr uint16_t DataPort = 0x60;
constexpr uint16_t StatusPort = 0x64;
constexpr uint16_t TrapReadPort60 = 0x0001;     // LPC trap enable of a read of port 0x60
constexpr uint16_t TrapAllKinds = 0x000F;       // reads and writes of 0x60 and 0x64
constexpr unsigned MaxInterruptsPerCheck = 256; // a source that never lets go must not hang the host

} // namespace

// The bench's view, through the probe (as with ReadData's status): the
// module holds a data byte back, so the controller will load it once its
// byte time has passed or the interrupt in service has ended.
bool LegacyHost::ByteOnItsWay() const
{
  return probe::ByteHeldBack();
}

std::string LegacyHost::NotTrapped() const
{
  if ((Vp.Pch.TrapRegister & TrapAllKinds) == TrapAllKinds) {
    return "";
  }
  return ModuleLoaded ? "ports 0x60/0x64 are not trapped: legacy emulation is not running (start)"
                      : "ports 0x60/0x64 are not trapped: the module is not loaded (load, then start)";
}

uint8_t LegacyHost::RawIn(uint16_t Port)
{
  ++Accesses;
  return Vp.HostIn(Port);
}

void LegacyHost::RawOut(uint16_t Port, uint8_t Value)
{
  ++Accesses;
  Vp.HostOut(Port, Value);
}

uint8_t LegacyHost::In(uint16_t Port)
{
  const uint8_t Value = Port == DataPort ? ReadData() : RawIn(Port);
  ServiceInterrupts();
  return Value;
}

void LegacyHost::Out(uint16_t Port, uint8_t Value)
{
  RawOut(Port, Value);
  ServiceInterrupts();
}

// Data bytes come a PS/2 byte time apart, so the host polls on while the
// controller holds one back, as a driver's read with a timeout does; with
// nothing on its way the drain ends at once and no time passes.
bool LegacyHost::AwaitByte(uint64_t QuietMicroseconds)
{
  for (uint64_t Waited = 0;; Waited += PollStep) {
    if ((In(StatusPort) & kbcstatus::OutputFull) != 0) {
      return true;
    }
    if (Waited >= QuietMicroseconds || !ByteOnItsWay()) {
      return false;
    }
    Wait(PollStep);
  }
}

std::vector<uint8_t> LegacyHost::Drain(unsigned Limit)
{
  std::vector<uint8_t> Bytes;
  while (Bytes.size() < Limit && AwaitByte(DrainQuietMicroseconds)) {
    Bytes.push_back(In(DataPort));
  }
  return Bytes;
}

// A read of port 0x60 hands over a byte only while the controller shows one;
// which side it came from is what the status port says at that moment. The
// host itself works through the ports alone; this record of what it received
// is the bench's bookkeeping, and it asks the probe for the status, as a
// read of port 0x64 would add an access (and an SMI) to every byte.
uint8_t LegacyHost::ReadData()
{
  const bool Trapped = Vp.Pch.TrapEnabled(TrapReadPort60);
  const uint8_t Status = probe::Kbc().Status;
  const uint8_t Byte = RawIn(DataPort);
  if (Trapped && (Status & kbcstatus::OutputFull) != 0 && !InitRunning) {
    Record(Byte, (Status & kbcstatus::AuxData) != 0);
  }
  return Byte;
}

void LegacyHost::Record(uint8_t Byte, bool FromAux)
{
  if (FromAux) {
    AuxBytes.push_back(Byte);
    AuxTimes.push_back(Vp.Time.Now());
    return;
  }
  KbdBytes.push_back(Byte);
  KbdTimes.push_back(Vp.Time.Now());
  const size_t Before = Decoder.Text().size();
  if (Translated) {
    Decoder.Feed(Byte);
  } else {
    Untranslated.Feed(Byte, Decoder);
  }
  if (Decoder.Text().size() > Before) {
    Vp.Trace({.What = TraceWhat::HostText, .Value = static_cast<uint8_t>(Decoder.Text().back())});
  }
}

void LegacyHost::ForgetInput()
{
  Decoder.Clear();
  Untranslated.Clear();
  KbdBytes.clear();
  AuxBytes.clear();
  KbdTimes.clear();
  AuxTimes.clear();
}

void LegacyHost::Wait(uint64_t Microseconds)
{
  const uint64_t Target = Vp.Time.Now() + Microseconds;
  uint64_t Due = 0;
  while (Vp.Time.NextEventAt(Due) && Due <= Target && Vp.Time.Now() <= Target) {
    Vp.Time.Advance(Due > Vp.Time.Now() ? Due - Vp.Time.Now() : 0);
    ServiceInterrupts();
  }
  if (Vp.Time.Now() < Target) {
    Vp.Time.Advance(Target - Vp.Time.Now());
  }
  ServiceInterrupts();
}

void LegacyHost::Settle()
{
  size_t Read = KbdBytes.size() + AuxBytes.size();
  for (uint64_t Quiet = 0; Interrupts && ByteOnItsWay() && Quiet < SettleLimit; Quiet += PollStep) {
    Wait(PollStep);
    if (KbdBytes.size() + AuxBytes.size() != Read) {
      Read = KbdBytes.size() + AuxBytes.size();
      Quiet = 0;
    }
  }
}

void LegacyHost::SetIrqService(bool On)
{
  Interrupts = On;
  ServiceInterrupts();
}

void LegacyHost::SetInService(unsigned Irq, bool On)
{
  if (Irq == 1) {
    Vp.Pics.Master.Isr = On ? (Vp.Pics.Master.Isr | 0x02) : (Vp.Pics.Master.Isr & ~0x02);
    return;
  }
  Pic8259 &Slave = Vp.Pics.Slave;
  Slave.Isr = On ? (Slave.Isr | 0x10) : (Slave.Isr & ~0x10);
  // The cascade input of the master is in service while any slave IRQ is.
  Vp.Pics.Master.Isr = Slave.Isr != 0 ? (Vp.Pics.Master.Isr | 0x04) : (Vp.Pics.Master.Isr & ~0x04);
}

// Fully nested mode: IRQ1 waits while IRQ0 or IRQ1 is in service; IRQ12
// (slave line 4 behind master line 2) also while IRQ2 or slave lines 0-4 are.
bool LegacyHost::Deliverable(unsigned Irq) const
{
  const PicPair &Pics = Vp.Pics;
  if (!Pics.Pending(Irq)) {
    return false;
  }
  if (Irq == 1) {
    return (Pics.Master.Isr & 0x03) == 0;
  }
  return (Pics.Master.Isr & 0x07) == 0 && (Pics.Slave.Isr & 0x1F) == 0;
}

void LegacyHost::ServiceInterrupts()
{
  if (!Interrupts || InHandler || InitRunning) {
    return;
  }
  for (unsigned Taken = 0; Taken < MaxInterruptsPerCheck; ++Taken) {
    if (Deliverable(1)) {
      TakeInterrupt(1);
    } else if (Deliverable(12)) {
      TakeInterrupt(12);
    } else {
      return;
    }
  }
}

void LegacyHost::TakeInterrupt(unsigned Irq)
{
  InHandler = true;
  Vp.Trace({.What = TraceWhat::HostTakesIrq, .Irq = Irq});
  Vp.Pics.Begin(Irq);
  ReadData();
  Vp.Pics.End(Irq);
  Vp.Trace({.What = TraceWhat::HostEoi, .Irq = Irq});
  ++(Irq == 1 ? Irq1Taken : Irq12Taken);
  InHandler = false;
}

} // namespace vp
