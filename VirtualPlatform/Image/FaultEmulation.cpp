// SPDX-License-Identifier: BSD-2-Clause-Patent
// The handler runs synchronously in the thread whose instruction faulted, at
// a point where that code called nothing, so the bus may run ordinary code.
// SA_NODEFER lets an access made while serving another fault fault in turn.
#include "Image/FaultEmulation.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace vp::image {

namespace {

FaultEmulation *gActive = nullptr;
// The signals the watched code's faults raise, and what was installed before.
constexpr int Watched[] = {SIGSEGV, SIGTRAP, SIGILL, SIGFPE};
struct sigaction gPrevious[std::size(Watched)];

// ucontext register slots in encoding order.
constexpr int GregOf[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                            REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

void OnSignal(int Signal, siginfo_t *Info, void *Context)
{
  if (gActive != nullptr && gActive->Handle(Signal, Info->si_code, Context)) {
    return;
  }
  // Not the watched code: the default action happens when the instruction
  // runs again (or, for a trap, at once).
  signal(Signal, SIG_DFL);
  if (Signal == SIGTRAP) {
    raise(SIGTRAP);
  }
}

void Install(int Signal, struct sigaction &Previous)
{
  struct sigaction Action = {};
  Action.sa_sigaction = OnSignal;
  Action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&Action.sa_mask);
  if (sigaction(Signal, &Action, &Previous) != 0) {
    throw std::runtime_error("cannot install the fault handler");
  }
}

} // namespace

FaultEmulation::FaultEmulation(HardwareBus &Bus, uint64_t CodeStart, uint64_t CodeSize, std::string Name)
  : Bus(Bus), Start(CodeStart), End(CodeStart + CodeSize), Name(std::move(Name))
{
  if (gActive != nullptr) {
    throw std::logic_error("only one fault emulation may be active at a time");
  }
  for (size_t i = 0; i < std::size(Watched); ++i) {
    Install(Watched[i], gPrevious[i]);
  }
  gActive = this;
}

FaultEmulation::~FaultEmulation()
{
  gActive = nullptr;
  for (size_t i = 0; i < std::size(Watched); ++i) {
    sigaction(Watched[i], &gPrevious[i], nullptr);
  }
}

// A trap reports the address after the instruction, a fault the
// instruction's own. No debugger sits behind the image to take a
// breakpoint, and going on past one (a failed assertion, on a board build
// that breaks on them) would hide it: each of these stops the run.
bool FaultEmulation::Handle(int Signal, int Code, void *Context)
{
  greg_t *Saved = static_cast<ucontext_t *>(Context)->uc_mcontext.gregs;
  const uint64_t Rip = static_cast<uint64_t>(Saved[REG_RIP]);
  const auto *Code8 = reinterpret_cast<const uint8_t *>(Rip);
  switch (Signal) {
    case SIGTRAP:
      if (Holds(Rip - 1) && Code8[-1] == 0xCC) {
        Stop("a breakpoint (int3)", Rip - 1);
      }
      if (Holds(Rip - 2) && Code8[-2] == 0xCD && Code8[-1] == 0x03) {
        Stop("a breakpoint (int 3)", Rip - 2);
      }
      return false;
    case SIGILL:
      if (Holds(Rip)) {
        Stop("an undefined instruction", Rip);
      }
      return false;
    case SIGFPE:
      if (Holds(Rip)) {
        Stop(Code == FPE_INTDIV ? "a divide error (a division by zero, or a quotient too large)" : "a floating-point exception",
             Rip);
      }
      return false;
    default:
      return Holds(Rip) && Emulate(Saved, Rip);
  }
}

bool FaultEmulation::StopIfWatched(const void *Context, const std::string &Why)
{
  if (gActive == nullptr) {
    return false;
  }
  const greg_t *Saved = static_cast<const ucontext_t *>(Context)->uc_mcontext.gregs;
  const auto Rip = static_cast<uint64_t>(Saved[REG_RIP]);
  if (gActive->Holds(Rip)) {
    gActive->Stop(Why, Rip);
  }
  if (gActive->Serving != 0) {
    gActive->Stop(Why, gActive->Serving);
  }
  return false;
}

bool FaultEmulation::Emulate(greg_t *Saved, uint64_t Rip)
{
  CpuRegisters Registers;
  for (int i = 0; i < 16; ++i) {
    Registers.Gpr[i] = static_cast<uint64_t>(Saved[GregOf[i]]);
  }
  Registers.Rip = Rip;
  HardwareAccess Access;
  if (!DecodeHardwareAccess(reinterpret_cast<const uint8_t *>(Rip), End - Rip, Registers, Access)) {
    Stop("cannot emulate the instruction", Rip);
  }
  const uint64_t Outer = Serving;
  Serving = Rip;
  Perform(Access, Registers);
  Serving = Outer;
  for (int i = 0; i < 16; ++i) {
    Saved[GregOf[i]] = static_cast<greg_t>(Registers.Gpr[i]);
  }
  Saved[REG_RIP] = static_cast<greg_t>(Registers.Rip);
  return true;
}

void FaultEmulation::Perform(const HardwareAccess &Access, CpuRegisters &Registers)
{
  uint64_t Value = 0;
  try {
    switch (Access.Kind) {
      case AccessKind::PortIn:
        ++Ports;
        Value = Bus.PortRead(static_cast<uint16_t>(Access.Address), Access.Width);
        break;
      case AccessKind::PortOut:
        ++Ports;
        Bus.PortWrite(static_cast<uint16_t>(Access.Address), Access.Width, static_cast<uint32_t>(StoreValue(Access, Registers)));
        break;
      case AccessKind::MemoryLoad:
      case AccessKind::MemoryStore: {
        if (!Bus.ClaimsMemory(Access.Address, Access.Width)) {
          char Why[96];
          std::snprintf(Why, sizeof Why, "%s of %u bytes at 0x%llx, which is neither memory nor a device",
                        Access.Kind == AccessKind::MemoryLoad ? "read" : "write", Access.Width,
                        static_cast<unsigned long long>(Access.Address));
          Stop(Why, Registers.Rip);
        }
        ++Memory;
        // A 64-bit access reaches the bus as two 32-bit ones, low half first.
        const unsigned Part = Access.Width == 8 ? 4 : Access.Width;
        const uint64_t Stored = StoreValue(Access, Registers);
        for (unsigned Offset = 0; Offset < Access.Width; Offset += Part) {
          if (Access.Kind == AccessKind::MemoryLoad) {
            Value |= static_cast<uint64_t>(Bus.MemoryRead(Access.Address + Offset, Part, Registers.Rip)) << (8 * Offset);
          } else {
            Bus.MemoryWrite(Access.Address + Offset, Part, static_cast<uint32_t>(Stored >> (8 * Offset)), Registers.Rip);
          }
        }
        break;
      }
    }
  } catch (const std::exception &Error) {
    // No exception may unwind through the signal frame into the image.
    Stop(std::string("the platform failed the access: ") + Error.what(), Registers.Rip);
  }
  CompleteAccess(Access, Value, Registers);
}

void FaultEmulation::Stop(const std::string &Why, uint64_t Rip) const
{
  std::fprintf(stderr, "image stopped: %s at 0x%llx (%s+0x%llx), bytes", Why.c_str(), static_cast<unsigned long long>(Rip),
               Name.c_str(), static_cast<unsigned long long>(Rip - Start));
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Rip);
  for (uint64_t i = 0; i < MaxInstructionLength && Rip + i < End; ++i) {
    std::fprintf(stderr, " %02x", Bytes[i]);
  }
  std::fprintf(stderr, "\n");
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(ExitImageStopped);
}

} // namespace vp::image
