// SPDX-License-Identifier: BSD-2-Clause-Patent
// Real legacy software on the virtual platform: a KVM virtual machine with
// one processor whose port accesses reach the platform. Ports 0x60/0x64 take
// the same trapped path as the legacy host's accesses (each one the module's
// port-trap SMI); the 8259s, port 0x92, the reset control, the debug serial
// port, the software-SMI ports and the PCH's PM ports are the platform's
// own; the runner adds an 8254 timer with port 0x61, PCI configuration
// ports that find no device, ignored DMA ports, a POST-code latch at 0x80
// and a debug console at 0x402 and 0xE9. Devices added with AddDevice come
// before all of those. A port nothing claims reads all ones and drops
// writes, counted.
//
// Time follows the guest: each exit advances virtual time by the host time
// the guest ran (an access to one of the platform's ports adds its own
// microsecond, as for the legacy host), a halt with interrupts on jumps to
// the next event, and a host timer kicks the processor out often enough for
// the platform's events to come on time. Interrupts come from the
// platform's 8259s (no in-kernel interrupt controller).
//
// While a runner exists, the scenario session's time (wait, a report on its
// way) passes by running the guest; the legacy host then makes no access of
// its own unless a scenario line asks for one. Nothing opens /dev/kvm
// unless a runner is built.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Guest/PortDevice.h"

namespace vp {
class VirtualPlatform;
}
namespace vp::scenario {
class Session;
}

namespace vp::guest {

class Pit8254;

enum class StopReason {
  TimeLimit,   // the run's virtual time is up
  Condition,   // the caller's predicate held
  ConsoleText, // the awaited text is on the debug console
  Halted,      // hlt with interrupts off: nothing can wake the processor
  Shutdown,    // triple fault
  Reset,       // the guest reset the platform (port 0xCF9)
  Failed,      // KVM could not enter or run the guest (Detail says why)
};

struct RunResult {
  StopReason Reason;
  std::string Detail;    // for Failed and Shutdown: what KVM reported
  uint64_t Microseconds; // virtual time the run took
};

// "time limit", "condition", "console text", "halted with interrupts off",
// "shutdown (triple fault)", "reset", "failed: DETAIL".
std::string Describe(const RunResult &Result);

struct GuestCounters {
  uint64_t Exits = 0;        // returns from KVM_RUN, kicks included
  uint64_t Kicks = 0;        // KVM_RUN ended by the runner's timer
  uint64_t PortAccesses = 0; // each element of a string instruction counts
  uint64_t MmioAccesses = 0; // memory accesses nothing maps (read all ones, write dropped)
  uint64_t Halts = 0;
  std::array<uint64_t, 16> IrqsInjected = {}; // by IRQ line
  uint64_t UnclaimedReads = 0;
  uint64_t UnclaimedWrites = 0;
  std::map<uint16_t, uint64_t> UnclaimedPorts; // accesses by port, for diagnosis
  uint8_t PostCode = 0;                        // last write to port 0x80
};

struct GuestOptions {
  // Guest RAM from address 0; at least the first MiB, below 3 GiB.
  uint64_t RamBytes = 0x100000;
  // Host microseconds between kicks out of KVM_RUN at most; the next
  // platform event shortens it.
  uint64_t KickMicroseconds = 1000;
};

class GuestRunner {
public:
  // Whether a runner can be built: /dev/kvm exists, opens and speaks the
  // stable API. Why says what is missing otherwise.
  static bool KvmAvailable(std::string &Why);

  // A machine with the session's platform; throws std::runtime_error when
  // KVM is not usable (KvmAvailable's reason). The session must outlive it.
  explicit GuestRunner(scenario::Session &S, GuestOptions Options = {});
  ~GuestRunner();
  GuestRunner(const GuestRunner &) = delete;
  GuestRunner &operator=(const GuestRunner &) = delete;

  // Count ports from FirstPort go to Device (which must outlive the runner),
  // ahead of the runner's own ports.
  void AddDevice(uint16_t FirstPort, unsigned Count, PortDevice &Device);

  // A BIOS image (a multiple of 64 KiB, at most 16 MiB), mapped read-only
  // just below 4 GiB; its last 256 KiB (or all of a smaller one) is also
  // copied to the top of the first MiB as writable RAM, so that the BIOS
  // needs no shadow unlock (a 256 KiB one runs code from below 0xE0000
  // too, which it would otherwise copy there itself). The processor starts
  // at the reset vector.
  void LoadBios(const std::vector<uint8_t> &Image);
  // A flat 16-bit program copied to Address (it must end below 64 KiB) and
  // started there: CS, DS, ES and SS zero, IP = Address, SP = Address.
  void LoadProgram(const std::vector<uint8_t> &Program, uint32_t Address);

  // Runs the guest until the stop condition or for at most Limit virtual
  // microseconds. Predicates are checked at every exit.
  RunResult RunFor(uint64_t Microseconds);
  RunResult RunUntil(const std::function<bool()> &Done, uint64_t LimitMicroseconds);
  RunResult RunUntilConsole(const std::string &Text, uint64_t LimitMicroseconds);

  // What the guest wrote to ports 0x402 and 0xE9.
  const std::string &Console() const;
  const GuestCounters &Counters() const;

  // Guest physical memory [Address, Address + Length) inside RAM, for
  // devices that read or write it (DMA); nullptr when it is not all RAM.
  uint8_t *Memory(uint64_t Address, uint64_t Length);

  VirtualPlatform &Platform();
  Pit8254 &Pit();

private:
  struct Machine;
  std::unique_ptr<Machine> M;
};

} // namespace vp::guest
