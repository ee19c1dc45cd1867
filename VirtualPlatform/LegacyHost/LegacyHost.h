// SPDX-License-Identifier: BSD-2-Clause-Patent
// The legacy software that uses the emulated 8042: port accesses to
// 0x60/0x64 (trapped into the module when the traps are on), a polling or an
// interrupt-driven way of taking the bytes, and what it makes of them: the
// keyboard side through a set-1 or set-2 decoder into text, the mouse side as raw
// packet bytes.
//
// An interrupt-driven host takes IRQ1 and IRQ12 as an 8259 delivers them:
// only when requested, not masked and not held back by an interrupt of equal
// or higher priority in service. Its handler marks the IRQ in service, reads
// port 0x60 and sends EOI. It looks for interrupts after each of its own port
// accesses and at each moment virtual time moves on to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LegacyHost/Set1Decoder.h"
#include "LegacyHost/Set2Decoder.h"

namespace vp {

class VirtualPlatform;

class LegacyHost {
public:
  static constexpr unsigned DrainLimit = 64;
  static constexpr uint64_t DrainQuietMicroseconds = 3000; // a drain ends after this long without a byte
  static constexpr uint64_t PollStep = 50;

  explicit LegacyHost(VirtualPlatform &Platform) : Vp(Platform) {}

  // The host's own accesses, as a program would make them.
  uint8_t In(uint16_t Port);
  void Out(uint16_t Port, uint8_t Value);
  // Reads port 0x60 for as long as bytes come, at most Limit; while the
  // controller holds a byte back it polls on, at most DrainQuietMicroseconds.
  std::vector<uint8_t> Drain(unsigned Limit = DrainLimit);
  // Polls the status port (with PollStep waits while a byte is held back)
  // until it shows a byte or QuietMicroseconds have passed without one.
  bool AwaitByte(uint64_t QuietMicroseconds);
  // Lets virtual time pass, taking interrupts as they come when IrqService is on.
  void Wait(uint64_t Microseconds);

  // An interrupt-driven host lets time pass while bytes are still coming
  // from the controller, a byte time apart: what a report or a command made
  // has then reached it. It stops once SettleLimit has passed without a byte
  // (one held back behind an interrupt in service comes only after its EOI).
  static constexpr uint64_t SettleLimit = 5000;
  void Settle();

  void SetIrqService(bool On);
  // An interrupt-driven host takes what the interrupt controllers deliver
  // now (after a change of masks or in-service bits, say).
  void TakePendingInterrupts() { ServiceInterrupts(); }
  bool IrqService() const { return Interrupts; }
  // Sets or clears an in-service bit by hand (IRQ 1 or 12).
  void SetInService(unsigned Irq, bool On);

  // The host's translation setting (on after power-up): its initialisation
  // writes the command byte with bit 6 as this says and, untranslated, selects
  // scan-code set 2; the keyboard bytes it reads are decoded as set 1 or set 2
  // by it.
  void SetTranslation(bool On) { Translated = On; }
  bool Translation() const { return Translated; }

  // Why the host's ports reach no controller: empty while the module traps
  // reads and writes of both 0x60 and 0x64, else a sentence that says what
  // to do (nothing else answers there, so every read gives 0xff). The
  // scenario's load tells the host that the module is there.
  std::string NotTrapped() const;
  void SetModuleLoaded(bool Loaded) { ModuleLoaded = Loaded; }

  // What the host has read outside its initialisation.
  const std::string &Text() const { return Decoder.Text(); }
  const std::vector<uint8_t> &KeyboardBytes() const { return KbdBytes; }
  const std::vector<uint8_t> &MouseBytes() const { return AuxBytes; }
  // When each of those bytes was read, in virtual microseconds.
  const std::vector<uint64_t> &KeyboardReadTimes() const { return KbdTimes; }
  const std::vector<uint64_t> &MouseReadTimes() const { return AuxTimes; }
  // Every port access the host has made, its interrupt handlers' included.
  uint64_t PortAccesses() const { return Accesses; }
  void ForgetInput();
  unsigned InterruptsTaken(unsigned Irq) const { return Irq == 1 ? Irq1Taken : Irq12Taken; }

  // The BIOS-style PS/2 initialisation (LegacyHost/HostInit.cpp). Step is
  // told each step's line; the result is empty on success, else the step
  // that failed and why. The host runs it with interrupts off and does not
  // decode what it reads meanwhile.
  std::string Initialise(const std::function<void(const std::string &)> &Step);

  // The probe and set-up an OS kernel's PS/2 drivers run
  // (LegacyHost/OsInit.cpp), after which the host is interrupt-driven: one
  // read of port 0x60 per interrupt, then the end-of-interrupt. Direct runs
  // the controller untranslated (set 2). The result is as for Initialise.
  std::string OsInitialise(bool Direct, const std::function<void(const std::string &)> &Step);

  // Raw accesses for the initialisation: no interrupt service, no decoding.
  uint8_t RawIn(uint16_t Port);
  void RawOut(uint16_t Port, uint8_t Value);

private:
  uint8_t ReadData();
  bool ByteOnItsWay() const;
  void Record(uint8_t Byte, bool FromAux);
  void ServiceInterrupts();
  bool Deliverable(unsigned Irq) const;
  void TakeInterrupt(unsigned Irq);

  VirtualPlatform &Vp;
  Set1Decoder Decoder;
  Set2Decoder Untranslated;
  bool Translated = true;
  std::vector<uint8_t> KbdBytes;
  std::vector<uint8_t> AuxBytes;
  std::vector<uint64_t> KbdTimes;
  std::vector<uint64_t> AuxTimes;
  uint64_t Accesses = 0;
  bool Interrupts = false;
  bool InHandler = false;
  bool InitRunning = false;
  bool ModuleLoaded = false;
  unsigned Irq1Taken = 0;
  unsigned Irq12Taken = 0;
};

} // namespace vp
