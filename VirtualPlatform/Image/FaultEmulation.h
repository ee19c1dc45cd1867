// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hardware access by the real instructions: code in the watched range runs
// natively, and each of its in/out instructions (a user process has no I/O
// permission) and each load or store to memory that is not mapped (the BIOS
// data area, the PCI Express and device windows) raises SIGSEGV. The handler
// decodes the instruction at the faulting RIP, performs the access on the
// bus, writes the result into the saved registers and steps RIP past it.
//
// An instruction that cannot be decoded, an access to an address the bus
// does not claim, a breakpoint (int3, SIGTRAP), an undefined instruction
// (ud2, SIGILL) and a divide error (SIGFPE) stop the run: what happened, the
// instruction's address and bytes go to standard error and the process exits
// with ExitImageStopped. A fault outside the watched code is not this
// handler's: it takes the default action (a crash).
#pragma once

#include <sys/ucontext.h>

#include <cstdint>
#include <string>

#include "Image/InstructionDecoder.h"

namespace vp::image {

constexpr int ExitImageStopped = 3;

class HardwareBus {
public:
  virtual ~HardwareBus() = default;
  virtual uint32_t PortRead(uint16_t Port, unsigned Width) = 0;
  virtual void PortWrite(uint16_t Port, unsigned Width, uint32_t Value) = 0;
  // Whether a faulting memory access to Address is a device, low memory or
  // read-only memory that the bus serves; any other address is a fault of
  // the code.
  virtual bool ClaimsMemory(uint64_t Address, unsigned Width) const = 0;
  // Width 1, 2 or 4; Rip is the address of the instruction that made it.
  virtual uint32_t MemoryRead(uint64_t Address, unsigned Width, uint64_t Rip) = 0;
  virtual void MemoryWrite(uint64_t Address, unsigned Width, uint32_t Value, uint64_t Rip) = 0;
};

// One at a time: the handler is process-wide.
class FaultEmulation {
public:
  // Watches [CodeStart, CodeStart + CodeSize); Name labels it in messages.
  FaultEmulation(HardwareBus &Bus, uint64_t CodeStart, uint64_t CodeSize, std::string Name);
  ~FaultEmulation();
  FaultEmulation(const FaultEmulation &) = delete;
  FaultEmulation &operator=(const FaultEmulation &) = delete;

  uint64_t PortAccesses() const { return Ports; }
  uint64_t MemoryAccesses() const { return Memory; }

  // Runs from the signal handler; public for it only.
  bool Handle(int Signal, int Code, void *Context);

  // For a signal that interrupted the thread (Context its ucontext_t): when
  // it stopped the watched code, or the platform serving one of that code's
  // accesses, stops the run there with Why. Returns false otherwise, and
  // when no emulation is active.
  static bool StopIfWatched(const void *Context, const std::string &Why);

private:
  [[noreturn]] void Stop(const std::string &Why, uint64_t Rip) const;
  bool Holds(uint64_t Rip) const { return Rip >= Start && Rip < End; }
  bool Emulate(greg_t *Saved, uint64_t Rip);
  void Perform(const HardwareAccess &Access, CpuRegisters &Registers);

  HardwareBus &Bus;
  uint64_t Start;
  uint64_t End;
  std::string Name;
  uint64_t Ports = 0;
  uint64_t Memory = 0;
  uint64_t Serving = 0; // the instruction whose access the bus performs now, if any
};

} // namespace vp::image
