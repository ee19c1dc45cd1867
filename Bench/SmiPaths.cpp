// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SmiPaths.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

#include "PlatformConfig.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace bench {

namespace {

// A BIOS that has initialised a USB keyboard and mouse through the trapped
// ports and polls. The repeat timer's tick is far away, so that no tick
// falls into an event that lets virtual time pass; the typematic paths set
// their own.
#define BOOTED_WITH(TICK, DEVICES)                                                    \
  "tick " TICK "\nload -> EFI_SUCCESS\nattach keyboard K1\nattach mouse M1\n" DEVICES \
  "start -> EFI_SUCCESS\nhost-init -> ok\ndrain\n"
constexpr const char *kBooted = BOOTED_WITH("1s", "");
// The same BIOS running the controller untranslated: set 2 reaches it.
constexpr const char *kUntranslated = BOOTED_WITH("1s", "host-translation off\n") "peek cmdbyte -> 0x07\n";

// What the scenario lines of every session report as failing.
std::ostringstream &Errors()
{
  static std::ostringstream Stream;
  return Stream;
}

// Scenario lines as a step; a line that fails stops the measurement.
Step Lines(std::string Text)
{
  return [Text](vp::scenario::Session &Session) {
    if (Session.RunText(Text, "bench") != 0) {
      throw std::runtime_error(Errors().str());
    }
  };
}

const Step kNothing = [](vp::scenario::Session &) {};

// The host makes its accesses on the last of the four processors.
void HostOnLastCpu(vp::scenario::Session &Session)
{
  Session.Vp().HostCpu = Session.Vp().Cpus.Count() - 1;
}

// The key pressed anew (the timer stopped first) and Ticks ticks of 16 ms
// let pass: its first repeat is due 500 ms after the press, at tick 32.
Step PressedTicksAgo(unsigned Ticks)
{
  return Lines("keys K1\nwait 48ms\ndrain\nkeys K1 x\ndrain\nwait " + std::to_string(Ticks * 16) + "ms\ndrain");
}

// The controllers' legacy-support SMI with nothing pending on any of them.
void IdleHcSmi(vp::scenario::Session &Session)
{
  Session.Vp().HcSmi();
}

// A USB report reaches the module in the controller's SMI; the report paths
// count from the device's completion on, the servicing that delivers it has
// rows of its own.
const std::vector<std::string> kServicing = {"HcSmiHandler",
                                             "ServiceHostControllers",
                                             "Ehci",
                                             "PchRegistersOverlap",
                                             "(anonymous namespace)::BlocksOverlap",
                                             "(anonymous namespace)::ServiceController",
                                             "(anonymous namespace)::ServiceThroughWindow",
                                             "(anonymous namespace)::FirstStatus",
                                             "(anonymous namespace)::FirstAcknowledgementReaches",
                                             "(anonymous namespace)::RefuseController",
                                             "(anonymous namespace)::ReadHcRecord"};
const FunctionScope kReportOnly = {{}, kServicing};
const FunctionScope kServicingOnly = {kServicing, {}};

// Budgets by kind, in the order of SeamCounts: port reads and writes, PCI
// configuration reads and writes, MMIO reads and writes, save-state reads
// and writes.
constexpr vp::SeamCounts Accesses(uint64_t PortReads, uint64_t PortWrites, uint64_t PciReads, uint64_t PciWrites,
                                  uint64_t MmioReads, uint64_t MmioWrites, uint64_t SaveStateReads,
                                  uint64_t SaveStateWrites)
{
  return {PortReads, PortWrites, PciReads, PciWrites, MmioReads, MmioWrites, SaveStateReads, SaveStateWrites};
}

std::vector<SmiPath> MakePaths()
{
  const std::string Booted = kBooted;
  return {
    // Trapped accesses: the trap status read and cleared, the trapping
    // processor's I/O record read, AL read or written.
    {"status read", kBooted, kNothing, Lines("in 0x64"), 1, 150, Accesses(0, 0, 1, 1, 0, 0, 1, 1)},
    {"status read, processor 4 of 4", kBooted, HostOnLastCpu, Lines("in 0x64"), 1, 150,
     Accesses(0, 0, 1, 1, 0, 0, 1, 1)},
    // A data read lowers the interrupt; with nothing queued that is all.
    {"data read, queues empty", kBooted, Lines("drain"), Lines("in 0x60"), 1, 250, Accesses(0, 1, 1, 1, 0, 0, 1, 1)},
    // Replies are not paced: the read of FA (of FA AB 41) loads AB at once
    // (275: a reply served looks first whether an unread data byte must go
    // back to its queue).
    {"data read with refill", kBooted, Lines("drain\nout 0x60 0xf2"), Lines("in 0x60"), 1, 275,
     Accesses(0, 2, 1, 1, 0, 0, 1, 1)},
    // The read of a make code with its break code queued: the break code
    // waits for its byte time (the clock read, the repeat timer at its
    // short period), no interrupt controller is asked.
    {"data read, the next byte paced", kBooted, Lines("drain\nkeys K1 a\nkeys K1"), Lines("in 0x60"), 1, 350,
     Accesses(2, 1, 1, 1, 0, 0, 1, 1)},
    // While that byte waits for its time, a status read reads the clock once more.
    {"status read, a byte not yet due", kBooted, Lines("drain\nkeys K1 a\nkeys K1\nin 0x60"), Lines("in 0x64"), 1,
     225, Accesses(1, 0, 1, 1, 0, 0, 1, 1)},
    {"controller command 0x20", kBooted, Lines("drain"), Lines("out 0x64 0x20"), 1, 300,
     Accesses(0, 1, 1, 1, 0, 0, 2, 0)},
    {"keyboard command 0xF4", kBooted, Lines("drain"), Lines("out 0x60 0xf4"), 1, 300,
     Accesses(0, 1, 1, 1, 0, 0, 2, 0)},
    {"0xED, 1 keyboard", kBooted, Lines("drain"), Lines("out 0x60 0xed\nout 0x60 0x02"), 1, 700,
     Accesses(0, 2, 2, 2, 0, 0, 4, 0)},
    {"0xED, 2 keyboards", BOOTED_WITH("1s", "attach keyboard K2\n"), Lines("drain"),
     Lines("out 0x60 0xed\nout 0x60 0x02"), 1, 750, Accesses(0, 2, 2, 2, 0, 0, 4, 0)},
    {"0xED, 4 keyboards", BOOTED_WITH("1s", "attach keyboard K2\nattach keyboard K3 hc 1\nattach keyboard K4 hc 1\n"),
     Lines("drain"), Lines("out 0x60 0xed\nout 0x60 0x02"), 1, 900, Accesses(0, 2, 2, 2, 0, 0, 4, 0)},
    // USB reports: the controller's SMI, the completion, the translation
    // and the refill that loads the first byte. The MMIO read is USBSTS at
    // BAR0, which must show what USBLEGCTLSTS mirrors before it is
    // written there: BAR0 is the operating system's to move. The fifth PCI
    // read is USBLEGCTLSTS again after the first acknowledgement, which
    // must have cleared its status there (memory lying over BAR0 would not).
    // A press also reads the PM timer once: its key's typematic delay starts then.
    {"key press (one key)", kBooted, Lines("keys K1\ndrain"), Lines("keys K1 a"), 1, 450,
     Accesses(3, 3, 5, 0, 1, 1, 0, 0), kReportOnly},
    {"six keys released, six pressed", kBooted, Lines("keys K1 a b c d e f\ndrain"), Lines("keys K1 g h i j k l"), 1,
     1000, Accesses(3, 3, 5, 0, 1, 1, 0, 0), kReportOnly},
    {"key press into a full queue", Booted + "type K1 \"" + std::string(64, 'q') + "\"\n",
     Lines("keys K1"), Lines("keys K1 a"), 1, 450, Accesses(1, 0, 5, 0, 1, 1, 0, 0), kReportOnly},
    // The keyboard makes set 2, and the controller's translation makes set 1
    // of it as the code is stored (translation on, as after host-init): a key,
    // and Print Screen with its fake shift (E0 12 E0 7C, E0 2A E0 37 in set 1).
    {"key press, translation off", kUntranslated, Lines("keys K1\ndrain"), Lines("keys K1 a"), 1, 450,
     Accesses(3, 3, 5, 0, 1, 1, 0, 0), kReportOnly},
    {"Print Screen press, translation on", kBooted, Lines("keys K1\ndrain"), Lines("keys K1 printscreen"), 1, 650,
     Accesses(3, 3, 5, 0, 1, 1, 0, 0), kReportOnly},
    {"Print Screen press, translation off", kUntranslated, Lines("keys K1\ndrain"), Lines("keys K1 printscreen"), 1,
     650, Accesses(3, 3, 5, 0, 1, 1, 0, 0), kReportOnly},
    // IRQ12 in service holds the mouse side back as well, so both
    // in-service registers are read before the first packet byte loads.
    {"mouse report", kBooted, Lines("drain"), Lines("mouse M1 5 -3"), 1, 350, Accesses(2, 3, 5, 0, 1, 1, 0, 0), kReportOnly},
    // A held key, ticks of 16 ms: the tick before its first repeat (the
    // PM timer read and the time compared, nothing due: 200), and the tick
    // that repeats it.
    {"typematic tick", BOOTED_WITH("16ms", ""), PressedTicksAgo(30), Lines("wait 16ms"), 1, 200,
     Accesses(1, 0, 5, 0, 1, 1, 0, 0), kReportOnly},
    {"typematic tick with a repeat", BOOTED_WITH("16ms", ""), PressedTicksAgo(31), Lines("wait 16ms"), 1, 350,
     Accesses(3, 3, 5, 0, 1, 1, 0, 0), kReportOnly},
    // 360: BAR0's register block checked (first MiB, 4 GiB, the PCI Express
    // window, RCBA, SMRAM) before USBSTS is read there, USBSTS checked
    // against the USBLEGCTLSTS mirror before it is written, and the first
    // acknowledgement read back in USBLEGCTLSTS.
    {"host-controller SMI, a completion", kBooted, Lines("keys K1\ndrain"), Lines("keys K1 a"), 1, 360,
     Accesses(3, 3, 5, 0, 1, 1, 0, 0), kServicingOnly},
    {"host-controller SMI, idle", kBooted, kNothing, IdleHcSmi, 2, 100, Accesses(0, 0, 1, 0, 0, 0, 0, 0)},
    {"software SMI 0x25", kBooted, kNothing, Lines("swsmi 0x10 ecx=8 edi=ram+0x100"), 1, 250,
     Accesses(0, 0, 0, 0, 0, 0, 5, 3)},
    {"start of legacy emulation", kBooted, Lines("stop"), Lines("start"), 1, 1500, Accesses(1, 2, 3, 1, 2, 1, 0, 0)},
    // A controller given up has its port change acknowledged only where it
    // decodes now: its command register and BAR0 are read first (two PCI
    // reads per controller) and its base checked.
    {"stop of legacy emulation", kBooted, Lines("start"), Lines("stop"), 1, 1000, Accesses(0, 1, 9, 5, 1, 3, 0, 0)},
    {"hand-off to the OS", kBooted, Lines("os-release 0\nstart -> EFI_SUCCESS\ndrain"), Lines("os-claim 0 -> ok"), 1,
     1050, Accesses(0, 1, 11, 5, 1, 3, 0, 0)},
  };
}

} // namespace

const std::vector<SmiPath> &SmiPaths()
{
  static const std::vector<SmiPath> Paths = MakePaths();
  return Paths;
}

const SmiPath *FindSmiPath(const std::string &Name)
{
  for (const SmiPath &Path : SmiPaths()) {
    if (Name == Path.Name) {
      return &Path;
    }
  }
  return nullptr;
}

std::unique_ptr<vp::scenario::Session> StartPath(const SmiPath &Path)
{
  static std::ostream Discard(nullptr);
  auto Session = std::make_unique<vp::scenario::Session>();
  Session->SetStreams(Discard, Errors());
  Lines(Path.SetUp)(*Session);
  PreparePath(Path, *Session);
  Path.Event(*Session);
  return Session;
}

void PreparePath(const SmiPath &Path, vp::scenario::Session &Session)
{
  Path.Prepare(Session);
}

AccessMeasurement MeasureAccesses(const SmiPath &Path, unsigned Repeats)
{
  auto Session = StartPath(Path);
  vp::VirtualPlatform &Vp = Session->Vp();
  AccessMeasurement Result;
  vp::SeamCounts First;
  for (unsigned Run = 0; Run < Repeats; ++Run) {
    PreparePath(Path, *Session);
    const vp::SeamCounts Before = Vp.Seam;
    Path.Event(*Session);
    const vp::SeamCounts Event = Vp.Seam - Before;
    if (Run == 0) {
      First = Event;
    } else if (!(Event == First)) {
      Result.Same = false;
    }
  }
  const unsigned Units = Path.Units;
  auto PerUnit = [&Result, Units](uint64_t Count) {
    Result.Divisible = Result.Divisible && (Count % Units == 0);
    return Count / Units;
  };
  Result.PerUnit = {PerUnit(First.PortReads), PerUnit(First.PortWrites), PerUnit(First.PciReads),
                    PerUnit(First.PciWrites), PerUnit(First.MmioReads), PerUnit(First.MmioWrites),
                    PerUnit(First.SaveStateReads), PerUnit(First.SaveStateWrites)};
  return Result;
}

bool WithinBudget(const vp::SeamCounts &Counts, const vp::SeamCounts &Budget)
{
  return Counts.PortReads <= Budget.PortReads && Counts.PortWrites <= Budget.PortWrites &&
         Counts.PciReads <= Budget.PciReads && Counts.PciWrites <= Budget.PciWrites &&
         Counts.MmioReads <= Budget.MmioReads && Counts.MmioWrites <= Budget.MmioWrites &&
         Counts.SaveStateReads <= Budget.SaveStateReads && Counts.SaveStateWrites <= Budget.SaveStateWrites;
}

uint64_t Total(const vp::SeamCounts &Counts)
{
  return Counts.PortReads + Counts.PortWrites + Counts.PciReads + Counts.PciWrites + Counts.MmioReads +
         Counts.MmioWrites + Counts.SaveStateReads + Counts.SaveStateWrites;
}

} // namespace bench
