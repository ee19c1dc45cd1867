// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/GuestRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/kvm.h>
#include <optional>
#include <stdexcept>

#include "Guest/DebugConsole.h"
#include "Guest/IgnoredPorts.h"
#include "Guest/KickTimer.h"
#include "Guest/KvmMachine.h"
#include "Guest/PciConfigPorts.h"
#include "Guest/Pit8254.h"
#include "Guest/PlatformPorts.h"
#include "Guest/PortBus.h"
#include "Guest/SystemPortB.h"
#include "HexText.h"
#include "LegacyHost/LegacyHost.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace vp::guest {

namespace {

// Runs a guest in KVM against the virtual platform. Machine owns the parts, and its Run is one
// loop: check the stop conditions, hand over a pending interrupt, arm the kick timer, enter KVM,
// pass the time that took, then serve the exit. GuestRunner forwards to Machine and, while it
// lives, makes it the clock of the scenario session. A BIOS or program must be loaded before the
// first run, and runs belong on the thread that built the runner, as that is the one the kick
// timer signals.
constexpr uint64_t ShortestKick = 20; // microseconds: below this the kick costs more than it saves
constexpr uint32_t ProgramSegmentEnd = 0x10000;

// The DMA controllers and their page registers (0x80, the POST code, among them).
constexpr std::pair<uint16_t, unsigned> DmaPorts[] = {{0x00, 0x10}, {0x80, 0x10}, {0xC0, 0x20}};

} // namespace

std::string Describe(const RunResult &Result)
{
  switch (Result.Reason) {
    case StopReason::TimeLimit: return "time limit";
    case StopReason::Condition: return "condition";
    case StopReason::ConsoleText: return "console text";
    case StopReason::Halted: return "halted with interrupts off";
    case StopReason::Shutdown: return "shutdown (triple fault)";
    case StopReason::Reset: return "reset";
    case StopReason::Failed: return "failed: " + Result.Detail;
  }
  return "?";
}

// Members are built in the order of their declaration, and later ones are handed earlier ones:
// Platform goes to the bus, Vp to the timer's callback, the timer to PortB. A new member has to
// keep to that order.
struct GuestRunner::Machine {
  Machine(scenario::Session &Session, GuestOptions Chosen)
    : S(Session),
      Vp(Session.Vp()),
      Options(Chosen),
      Kvm(Chosen.RamBytes),
      Platform(Vp),
      Bus(Platform),
      Pit(Vp.Time, [this](bool High) { Vp.Pics.SetIrq(0, High); }),
      PortB(Vp.Time, Pit),
      ResetsSeen(Vp.Reset.Resets)
  {
    Kvm.UnblockDuringRun(KickTimer::Signal());
    for (uint16_t Port : PlatformPorts::FixedPorts()) {
      Bus.Claim(Port, 1, Platform);
    }
    Bus.Claim(Pit8254::FirstPort, Pit8254::PortCount, Pit);
    Bus.Claim(SystemPortB::Port, 1, PortB);
    Bus.Claim(PciConfigPorts::AddressPort, 8, Pci);
    Bus.Claim(0xCF9, 1, Platform); // the reset control register inside the address register's doubleword
    for (const auto &[First, Count] : DmaPorts) {
      Bus.Claim(First, Count, Ignored);
    }
    Bus.Claim(DebugConsole::FirmwarePort, 1, Console);
    Bus.Claim(DebugConsole::BochsPort, 1, Console);
  }

  RunResult Run(const std::function<bool()> *Done, const std::string *Text, uint64_t Limit);
  RunResult Stop(StopReason Reason, uint64_t Start, std::string Detail = "")
  {
    return RunResult{Reason, std::move(Detail), Vp.Time.Now() - Start};
  }
  // For an end that the guest cannot come back from: the result is kept in Dead, and each later
  // Run gives the same reason and detail with no time passed.
  RunResult Die(StopReason Reason, uint64_t Start, std::string Detail = "")
  {
    Dead = Stop(Reason, Start, std::move(Detail));
    return *Dead;
  }
  void DeliverInterrupt(bool Want, unsigned Irq);
  void PassGuestTime(std::chrono::nanoseconds Ran, uint64_t End);
  void SleepToNextEvent(uint64_t End);
  uint64_t KickDelay(uint64_t End) const;
  void PortIo(kvm_run &R);
  void Mmio(kvm_run &R);
  void DriveSessionTime(uint64_t Microseconds);

  scenario::Session &S;
  VirtualPlatform &Vp;
  GuestOptions Options;
  KvmMachine Kvm;
  KickTimer Kick;
  PlatformPorts Platform;
  PortBus Bus;
  Pit8254 Pit;
  SystemPortB PortB;
  PciConfigPorts Pci;
  IgnoredPorts Ignored;
  DebugConsole Console;
  GuestCounters Counters;
  bool Started = false;
  bool Halted = false;           // in hlt with interrupts on: waits for one
  std::optional<RunResult> Dead; // nothing runs the guest on
  uint64_t Nanoseconds = 0;      // guest time not yet a whole microsecond
  unsigned ResetsSeen;
};

// The request is acknowledged only when the guest can take the vector at once, since an 8259 holds
// an acknowledged request to be in service. Otherwise the request stays with the 8259s, and the
// exit for the open window brings Run back here to deliver it.
void GuestRunner::Machine::DeliverInterrupt(bool Want, unsigned Irq)
{
  kvm_run &R = Kvm.Run();
  if (Want && R.ready_for_interrupt_injection && R.if_flag) {
    Kvm.Inject(Vp.Pics.Acknowledge(Irq));
    ++Counters.IrqsInjected[Irq];
    R.request_interrupt_window = 0;
    return;
  }
  // Otherwise KVM comes back as soon as the guest can take it.
  R.request_interrupt_window = Want ? 1 : 0;
}

// Virtual time moves on by what the guest ran (whole microseconds; the rest
// is carried), at most to the end of the run; events due meanwhile run.
void GuestRunner::Machine::PassGuestTime(std::chrono::nanoseconds Ran, uint64_t End)
{
  // Without the carry, short runs would lose their time: two of 700 ns give 0 and then 1
  // microsecond, with 400 ns left over.
  Nanoseconds += static_cast<uint64_t>(Ran.count());
  const uint64_t Microseconds = Nanoseconds / 1000;
  Nanoseconds %= 1000;
  const uint64_t Now = Vp.Time.Now();
  Vp.Time.Advance(Now >= End ? 0 : std::min(Microseconds, End - Now));
}

// A halted processor does nothing until an interrupt: time jumps to the
// next event (a timer tick, a USB poll) instead of passing on the host.
void GuestRunner::Machine::SleepToNextEvent(uint64_t End)
{
  uint64_t At = 0;
  const uint64_t Now = Vp.Time.Now();
  // An overdue event counts as due now, so that To - Now cannot wrap; one at or after End is left
  // for a later run. With Now 100, End 500 and the next event at 300, time moves by 200.
  const uint64_t To = Vp.Time.NextEventAt(At) && At < End ? std::max(At, Now) : End;
  Vp.Time.Advance(To - Now);
}

// The smallest of the kick option, the time left and the time to the next event, but at least
// ShortestKick. With 1000 allowed, an event 300 microseconds off gives 300 and one 5 off gives 20.
// Arm needs the floor too: a POSIX timer set to zero is disarmed and would not end KVM_RUN.
uint64_t GuestRunner::Machine::KickDelay(uint64_t End) const
{
  const uint64_t Now = Vp.Time.Now();
  uint64_t Delay = std::min(Options.KickMicroseconds, End > Now ? End - Now : 0);
  uint64_t At = 0;
  if (Vp.Time.NextEventAt(At)) {
    Delay = std::min(Delay, At > Now ? At - Now : 0);
  }
  return std::max(Delay, ShortestKick);
}

void GuestRunner::Machine::PortIo(kvm_run &R)
{
  // KVM puts the data inside the mapped run area, data_offset bytes from its start: count elements
  // of size bytes each, more than one for a string instruction.
  uint8_t *Data = reinterpret_cast<uint8_t *>(&R) + R.io.data_offset;
  const unsigned Width = R.io.size;
  for (uint32_t i = 0; i < R.io.count; ++i, Data += Width) {
    ++Counters.PortAccesses;
    if (R.io.direction == KVM_EXIT_IO_OUT) {
      uint32_t Value = 0;
      std::memcpy(&Value, Data, Width);
      Bus.Out(R.io.port, Width, Value);
    } else {
      const uint32_t Value = Bus.In(R.io.port, Width);
      std::memcpy(Data, &Value, Width);
    }
  }
}

// Memory that nothing maps (the BIOS area written, a device's window): reads
// float high, writes are lost.
void GuestRunner::Machine::Mmio(kvm_run &R)
{
  ++Counters.MmioAccesses;
  if (!R.mmio.is_write) {
    std::memset(R.mmio.data, 0xFF, sizeof R.mmio.data);
  }
}

// Done and Text may each be null. Both are looked at before the limit, so one that already holds
// ends the run at once, even with a Limit of 0. Text also matches what earlier runs left on the
// console.
RunResult GuestRunner::Machine::Run(const std::function<bool()> *Done, const std::string *Text, uint64_t Limit)
{
  if (!Started) {
    throw std::logic_error("the guest has nothing to run: LoadBios or LoadProgram first");
  }
  const uint64_t Start = Vp.Time.Now();
  if (Dead) {
    return RunResult{Dead->Reason, Dead->Detail, 0};
  }
  const uint64_t End = Start + Limit;
  // The console is looked at again only where it grew since the last look
  // (an exit is far more often a port access than a console byte).
  std::optional<size_t> Looked;
  for (;;) {
    if (Done != nullptr && (*Done)()) {
      return Stop(StopReason::Condition, Start);
    }
    if (Text != nullptr && Looked != Console.Text.size()) {
      // The search steps back far enough for a text that began before the last look: with 10 bytes
      // seen and a text of 4, it starts at 7, the first place where a match must take in a new
      // byte.
      const size_t From = Looked && *Looked >= Text->size() ? *Looked - Text->size() + 1 : 0;
      if (Console.Text.find(*Text, From) != std::string::npos) {
        return Stop(StopReason::ConsoleText, Start);
      }
      Looked = Console.Text.size();
    }
    if (Vp.Reset.Resets != ResetsSeen) {
      return Die(StopReason::Reset, Start);
    }
    if (Vp.Time.Now() >= End) {
      return Stop(StopReason::TimeLimit, Start);
    }
    unsigned Irq = 0;
    const bool Want = Vp.Pics.Next(Irq);
    // Time moves by one event at a time here, so that each pass checks the stop conditions again
    // and sees whether that event raised an interrupt.
    if (Halted && !Want) {
      SleepToNextEvent(End);
      continue;
    }
    Halted = false;
    DeliverInterrupt(Want, Irq);
    Kick.Arm(KickDelay(End));
    const auto Entered = std::chrono::steady_clock::now();
    const int Error = Kvm.Enter();
    // Time passes before the exit is served, so that a port read finds the platform as it is after
    // the guest's run, not before it.
    PassGuestTime(std::chrono::steady_clock::now() - Entered, End);
    ++Counters.Exits;
    if (Error == EINTR) {
      Kick.Consume();
      ++Counters.Kicks;
      continue;
    }
    if (Error != 0) {
      return Die(StopReason::Failed, Start, std::string("KVM_RUN: ") + std::strerror(Error));
    }
    kvm_run &R = Kvm.Run();
    switch (R.exit_reason) {
      case KVM_EXIT_IO: PortIo(R); break;
      case KVM_EXIT_MMIO: Mmio(R); break;
      case KVM_EXIT_IRQ_WINDOW_OPEN: break;
      case KVM_EXIT_HLT:
        ++Counters.Halts;
        if (!R.if_flag) {
          return Die(StopReason::Halted, Start);
        }
        Halted = true;
        break;
      case KVM_EXIT_SHUTDOWN: return Die(StopReason::Shutdown, Start, "triple fault");
      case KVM_EXIT_FAIL_ENTRY:
        return Die(StopReason::Failed, Start,
                   "entry failed, hardware reason " + HexText(R.fail_entry.hardware_entry_failure_reason));
      case KVM_EXIT_INTERNAL_ERROR:
        return Die(StopReason::Failed, Start, "KVM internal error " + std::to_string(R.internal.suberror));
      default: return Die(StopReason::Failed, Start, "unexpected exit " + std::to_string(R.exit_reason));
    }
  }
}

// A scenario's time passes with the guest running; what a stopped guest
// leaves of it passes as plain time.
void GuestRunner::Machine::DriveSessionTime(uint64_t Microseconds)
{
  if (!Started) {
    S.Host().Wait(Microseconds);
    return;
  }
  const uint64_t Target = Vp.Time.Now() + Microseconds;
  Run(nullptr, nullptr, Microseconds);
  // Run may end early, and at once for a dead guest. The rest must still pass, or the scenario's
  // clock would fall short of what it asked for.
  if (Vp.Time.Now() < Target) {
    Vp.Time.Advance(Target - Vp.Time.Now());
  }
}

bool GuestRunner::KvmAvailable(std::string &Why)
{
  return KvmMachine::Available(Why);
}

GuestRunner::GuestRunner(scenario::Session &S, GuestOptions Options) : M(std::make_unique<Machine>(S, Options))
{
  // The callbacks hold this plain pointer, so the destructor has to take them back from the
  // session before the machine goes.
  Machine *Self = M.get();
  S.SetTimeDriver([Self](uint64_t Microseconds) { Self->DriveSessionTime(Microseconds); });
  S.GuestConsole = [Self]() -> const std::string & { return Self->Console.Text; };
}

GuestRunner::~GuestRunner()
{
  M->S.SetTimeDriver(nullptr);
  M->S.GuestConsole = nullptr;
}

void GuestRunner::AddDevice(uint16_t FirstPort, unsigned Count, PortDevice &Device)
{
  M->Bus.Claim(FirstPort, Count, Device);
}

void GuestRunner::LoadBios(const std::vector<uint8_t> &Image)
{
  M->Kvm.MapBios(Image);
  M->Started = true; // the processor sits at the reset vector since it was made
}

void GuestRunner::LoadProgram(const std::vector<uint8_t> &Program, uint32_t Address)
{
  // The address is checked before the subtraction, which could wrap otherwise. At 0x7C00 a program
  // may take up to 0x8400 bytes.
  if (Program.empty() || Address >= ProgramSegmentEnd || Program.size() > ProgramSegmentEnd - Address) {
    throw std::invalid_argument("a program must lie within the first 64 KiB");
  }
  std::memcpy(M->Kvm.Ram() + Address, Program.data(), Program.size());
  M->Kvm.StartAt(Address);
  M->Started = true;
}

RunResult GuestRunner::RunFor(uint64_t Microseconds)
{
  return M->Run(nullptr, nullptr, Microseconds);
}

RunResult GuestRunner::RunUntil(const std::function<bool()> &Done, uint64_t LimitMicroseconds)
{
  return M->Run(&Done, nullptr, LimitMicroseconds);
}

RunResult GuestRunner::RunUntilConsole(const std::string &Text, uint64_t LimitMicroseconds)
{
  return M->Run(nullptr, &Text, LimitMicroseconds);
}

const std::string &GuestRunner::Console() const
{
  return M->Console.Text;
}

// The bus and the ignored ports keep four of these values themselves. They are copied in at each
// call, so a reference kept from earlier shows them as of the last call.
const GuestCounters &GuestRunner::Counters() const
{
  GuestCounters &C = M->Counters;
  C.UnclaimedReads = M->Bus.UnclaimedReads;
  C.UnclaimedWrites = M->Bus.UnclaimedWrites;
  C.UnclaimedPorts = M->Bus.Unclaimed;
  C.PostCode = M->Ignored.PostCode;
  return C;
}

uint8_t *GuestRunner::Memory(uint64_t Address, uint64_t Length)
{
  const uint64_t Size = M->Kvm.RamBytes();
  // Subtracting avoids the wrap that Address + Length could have. With 0x100000 bytes of RAM, 0x10
  // bytes at 0xFFFF0 fit and 0x11 do not.
  return Address <= Size && Length <= Size - Address ? M->Kvm.Ram() + Address : nullptr;
}

VirtualPlatform &GuestRunner::Platform()
{
  return M->Vp;
}

Pit8254 &GuestRunner::Pit()
{
  return M->Pit;
}

} // namespace vp::guest
