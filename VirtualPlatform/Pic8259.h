// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two cascaded 8259 interrupt controllers, as far as the module and a
// legacy host use them: IRR, ISR, IMR, the OCW3 read-register select,
// non-specific and specific EOI, and the ICW initialisation sequence.
#pragma once

#include <cstdint>

namespace vp {

class Pic8259 {
public:
  uint8_t Read(unsigned Offset) const; // Offset 0: command port, 1: data port
  void Write(unsigned Offset, uint8_t Value);

  // Level of an input line. A rising edge latches the request in IRR; a line
  // that falls before the host took the interrupt takes its request back.
  void SetLine(unsigned Line, bool High);
  void Acknowledge(unsigned Line); // the host takes the interrupt: IRR -> ISR
  bool Requested(unsigned Line) const { return (Irr & (1u << Line)) != 0; }
  bool Masked(unsigned Line) const { return (Imr & (1u << Line)) != 0; }
  bool InService(unsigned Line) const { return (Isr & (1u << Line)) != 0; }
  // The line the processor would be interrupted for now in fully nested
  // mode: the highest-priority request, unmasked, above every line in
  // service; -1 for none.
  int Highest() const;

  uint8_t Irr = 0;
  uint8_t Isr = 0;
  uint8_t Imr = 0;
  bool ReadIsr = false;      // OCW3 selection for command-port reads
  uint8_t VectorBase = 0x08; // from ICW2: line N interrupts with vector VectorBase + N

private:
  void EndOfInterrupt(uint8_t Ocw2);
  uint8_t Lines = 0;
  unsigned InitStep = 0; // 0: operational; 1..3 expecting ICW2..ICW4
  bool ExpectIcw4 = false;
};

// Master at 0x20/0x21, slave at 0xA0/0xA1 cascaded on master line 2.
class PicPair {
public:
  PicPair();
  bool Claims(uint16_t Port) const;
  uint8_t Read(uint16_t Port) const;
  void Write(uint16_t Port, uint8_t Value);

  void SetIrq(unsigned Irq, bool High);
  bool Pending(unsigned Irq) const; // requested and let through by the masks
  void Begin(unsigned Irq);         // in service while the host's handler runs
  void End(unsigned Irq);           // EOI as a host handler writes it

  // The processor's side, for a guest that takes interrupts itself: the IRQ
  // it would be interrupted for now (a slave line through the master's
  // cascade input, with both controllers' priorities), and the acknowledge
  // cycle that puts it in service and gives its vector.
  bool Next(unsigned &Irq) const;
  uint8_t Acknowledge(unsigned Irq);

  Pic8259 Master;
  Pic8259 Slave;
};

} // namespace vp
