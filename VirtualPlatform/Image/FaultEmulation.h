// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hardware access by the real instructions: code in the watched range runs
// natively, and each of its in/out instructions (a user process has no I/O
// permission) and each load or store to memory that is not mapped (the BIOS
// data area, the PCI Express and device windows) raises SIGSEGV. The handler
// decodes the instruction at the faulting RIP, performs the access on the
// bus, writes the result into the saved registers and steps RIP past it.
//
// An instruction that cannot be decoded, or an access to an address the bus
// does not claim, stops the run: its address and bytes go to standard error
// and the process exits with ExitImageStopped. A fault outside the watched
// code is not this handler's: it takes the default action (a crash).
#pragma once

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
  uint64_t Breakpoints() const { return Traps; }

  // Runs from the signal handler; public for it only.
  bool Handle(void *Context, bool Breakpoint);

private:
  [[noreturn]] void Stop(const std::string &Why, uint64_t Rip) const;
  void Perform(const HardwareAccess &Access, CpuRegisters &Registers);

  HardwareBus &Bus;
  uint64_t Start;
  uint64_t End;
  std::string Name;
  uint64_t Ports = 0;
  uint64_t Memory = 0;
  uint64_t Traps = 0;
};

} // namespace vp::image
