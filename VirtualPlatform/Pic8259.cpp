// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Pic8259.h"

namespace vp {

uint8_t Pic8259::Read(unsigned Offset) const
{
  if (Offset == 1) {
    return Imr;
  }
  return ReadIsr ? Isr : Irr;
}

void Pic8259::Write(unsigned Offset, uint8_t Value)
{
  if (Offset == 0) {
    if (Value & 0x10) { // ICW1: start initialisation
      InitStep = 1;
      ExpectIcw4 = (Value & 0x01) != 0;
      Imr = 0;
      Isr = 0;
      ReadIsr = false;
      return;
    }
    if (Value & 0x08) { // OCW3
      if (Value & 0x02) {
        ReadIsr = (Value & 0x01) != 0;
      }
      return;
    }
    EndOfInterrupt(Value); // OCW2
    return;
  }
  switch (InitStep) {
    case 1: // ICW2: vector base
      InitStep = 2;
      VectorBase = Value & 0xF8;
      return;
    case 2: InitStep = ExpectIcw4 ? 3 : 0; return; // ICW3: cascade wiring
    case 3: InitStep = 0; return;                  // ICW4: mode
    default: Imr = Value; return;                  // OCW1: mask
  }
}

void Pic8259::EndOfInterrupt(uint8_t Ocw2)
{
  const uint8_t Command = Ocw2 & 0xE0;
  if (Command == 0x20) { // non-specific: highest priority in service
    for (unsigned Line = 0; Line < 8; ++Line) {
      if (Isr & (1u << Line)) {
        Isr &= static_cast<uint8_t>(~(1u << Line));
        return;
      }
    }
  } else if (Command == 0x60) { // specific
    Isr &= static_cast<uint8_t>(~(1u << (Ocw2 & 0x07)));
  }
}

void Pic8259::SetLine(unsigned Line, bool High)
{
  const uint8_t Bit = static_cast<uint8_t>(1u << Line);
  const bool WasHigh = (Lines & Bit) != 0;
  if (High) {
    Lines |= Bit;
    // Only an edge latches: a line still high after Acknowledge does not request again until it
    // falls and rises.
    if (!WasHigh) {
      Irr |= Bit;
    }
  } else {
    Lines &= static_cast<uint8_t>(~Bit);
    Irr &= static_cast<uint8_t>(~Bit);
  }
}

int Pic8259::Highest() const
{
  for (unsigned Line = 0; Line < 8; ++Line) {
    const uint8_t Bit = static_cast<uint8_t>(1u << Line);
    if (Isr & Bit) {
      return -1; // this one and every lower priority wait for its EOI
    }
    if (Irr & ~Imr & Bit) {
      return static_cast<int>(Line);
    }
  }
  return -1;
}

void Pic8259::Acknowledge(unsigned Line)
{
  const uint8_t Bit = static_cast<uint8_t>(1u << Line);
  Irr &= static_cast<uint8_t>(~Bit);
  Isr |= Bit;
}

PicPair::PicPair()
{
  // As a BIOS leaves them before the host programs the masks: all open.
  Master.Imr = 0x00;
  Slave.Imr = 0x00;
  Slave.VectorBase = 0x70;
}

bool PicPair::Claims(uint16_t Port) const
{
  return Port == 0x20 || Port == 0x21 || Port == 0xA0 || Port == 0xA1;
}

uint8_t PicPair::Read(uint16_t Port) const
{
  return (Port & 0x80) ? Slave.Read(Port & 1) : Master.Read(Port & 1);
}

void PicPair::Write(uint16_t Port, uint8_t Value)
{
  if (Port & 0x80) {
    Slave.Write(Port & 1, Value);
  } else {
    Master.Write(Port & 1, Value);
  }
}

void PicPair::SetIrq(unsigned Irq, bool High)
{
  if (Irq >= 8) {
    Slave.SetLine(Irq - 8, High);
    Master.SetLine(2, Slave.Irr != 0);
  } else {
    Master.SetLine(Irq, High);
  }
}

bool PicPair::Pending(unsigned Irq) const
{
  if (Irq >= 8) {
    return Slave.Requested(Irq - 8) && !Slave.Masked(Irq - 8) && !Master.Masked(2);
  }
  return Master.Requested(Irq) && !Master.Masked(Irq);
}

void PicPair::Begin(unsigned Irq)
{
  if (Irq >= 8) {
    Slave.Acknowledge(Irq - 8);
    Master.Acknowledge(2);
  } else {
    Master.Acknowledge(Irq);
  }
}

void PicPair::End(unsigned Irq)
{
  if (Irq >= 8) {
    Slave.Write(0, 0x20);
  }
  Master.Write(0, 0x20);
}

// The master's cascade input counts only while the slave has an
// interrupt to give; a masked or waiting slave request holds back no
// master line below it.
bool PicPair::Next(unsigned &Irq) const
{
  for (unsigned Line = 0; Line < 8; ++Line) {
    if (Master.InService(Line)) {
      return false;
    }
    if (!Master.Requested(Line) || Master.Masked(Line)) {
      continue;
    }
    if (Line != 2) {
      Irq = Line;
      return true;
    }
    if (const int SlaveLine = Slave.Highest(); SlaveLine >= 0) {
      Irq = 8 + static_cast<unsigned>(SlaveLine);
      return true;
    }
  }
  return false;
}

uint8_t PicPair::Acknowledge(unsigned Irq)
{
  Begin(Irq);
  return Irq >= 8 ? static_cast<uint8_t>(Slave.VectorBase + (Irq - 8)) : static_cast<uint8_t>(Master.VectorBase + Irq);
}

} // namespace vp
