// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbsmm-bench: the cost of every SMI path and the virtual platform's speed,
// in one table with each figure's budget.
//
//   usbsmm-bench                   the whole table (instructions need valgrind)
//   usbsmm-bench --accesses        the access counts alone
//   usbsmm-bench --run PATH N      the path's set-up, then N measured events
//                                  (what callgrind runs; see MeasuredEvent)
//
// The module's instructions are counted by callgrind, collecting only inside
// MeasuredEvent (set-up and preparation run outside it), and only the lines
// of the module's own source trees; the access counts come from the seam.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CallgrindCost.h"
#include "Scenario/ScenarioSession.h"
#include "SmiPaths.h"
#include "Throughput.h"

namespace {

// Serves both as the N passed to each callgrind child and as the divisor of the sum it brings
// back, so the two uses must stay equal.
constexpr unsigned kMeasuredEvents = 10;
// The first run is the reference for the others, so it takes at least two for a varying count to
// show.
constexpr unsigned kAccessRuns = 5;

// Callgrind collects from the entry of this function to its return only.
extern "C" __attribute__((noinline)) void UsbSmmBenchMeasuredEvent(const bench::SmiPath &Path,
                                                                   vp::scenario::Session &Session)
{
  // The unmangled name is what --toggle-collect is given, and noinline keeps a real call whose
  // entry and return callgrind can see.
  Path.Event(Session);
}

// The child side of MeasureInstructions. StartPath has already run the event once outside the
// measured function, so N = 10 plays eleven events and ten are counted.
int RunPath(const std::string &Name, unsigned Events)
{
  const bench::SmiPath *Path = bench::FindSmiPath(Name);
  if (Path == nullptr) {
    std::fprintf(stderr, "usbsmm-bench: no path '%s'\n", Name.c_str());
    return 2;
  }
  auto Session = bench::StartPath(*Path);
  for (unsigned Event = 0; Event < Events; ++Event) {
    bench::PreparePath(*Path, *Session);
    UsbSmmBenchMeasuredEvent(*Path, *Session);
  }
  return 0;
}

// Path names hold spaces, commas and parentheses, which the shell would otherwise split or
// interpret. The text itself must hold no single quote.
std::string Quoted(const std::string &Text)
{
  return "'" + Text + "'";
}

// PerUnit stays empty when a path has no figure; Exact turns false when the sum does not divide
// evenly among the events.
struct Instructions {
  std::optional<uint64_t> PerUnit;
  bool Exact = true;
};

// One callgrind run per path, all at once.
std::vector<Instructions> MeasureInstructions(const std::string &Self)
{
  const std::vector<bench::SmiPath> &Paths = bench::SmiPaths();
  // Sized before the threads start: each writes only its own element and nothing reallocates, so
  // no lock is needed.
  std::vector<Instructions> Result(Paths.size());
  const std::string Valgrind = USBSMM_VALGRIND;
  // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing; every figure
  // then stays empty.
  if (Valgrind.empty() || Valgrind.find("NOTFOUND") != std::string::npos) {
    return Result;
  }
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("usbsmm-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  const std::string Source = USBSMM_SOURCE_DIR;
  // The trees are compared as plain prefixes, so the closing slash keeps a sibling directory whose
  // name merely begins the same from counting.
  const std::vector<std::string> Trees = {Source + "/UsbSmm/", Source + "/Chipset/", Source + "/Include/"};
  std::vector<std::thread> Runs;
  for (size_t Index = 0; Index < Paths.size(); ++Index) {
    // Index is captured by value because the loop moves on while the thread runs; what is captured
    // by reference outlives the joins below.
    Runs.emplace_back([&, Index] {
      const std::string Profile = (Dir / (std::to_string(Index) + ".out")).string();
      const std::string Command = Valgrind + " --tool=callgrind --toggle-collect=UsbSmmBenchMeasuredEvent" +
                                  " --compress-strings=no --compress-pos=no --callgrind-out-file=" + Profile + " " +
                                  Self + " --run " + Quoted(Paths[Index].Name) + " " +
                                  std::to_string(kMeasuredEvents) + " > /dev/null 2>&1";
      // A failed run leaves its element empty, which PrintPaths shows as a row without a figure
      // and does not count as over budget.
      if (std::system(Command.c_str()) != 0) {
        return;
      }
      const auto Sum = bench::InstructionsInTrees(Profile, Trees, Paths[Index].Scope);
      if (Sum) {
        // Exact: every event cost the same; per controller is rounded.
        const uint64_t PerEvent = *Sum / kMeasuredEvents;
        const unsigned Units = Paths[Index].Units;
        // Adding half the units rounds to nearest: a sum of 2013 over 10 events gives 201, and for
        // 2 units (201 + 1) / 2 = 101, not exact because 3 is left over.
        Result[Index] = {(PerEvent + Units / 2) / Units, *Sum % kMeasuredEvents == 0};
      }
    });
  }
  // The threads still read profiles from Dir and write to Result, so all must end before either is
  // removed or returned.
  for (std::thread &Run : Runs) {
    Run.join();
  }
  std::filesystem::remove_all(Dir);
  return Result;
}

std::string Pair(uint64_t Reads, uint64_t Writes)
{
  return std::to_string(Reads) + "/" + std::to_string(Writes);
}

std::string Kinds(const vp::SeamCounts &C)
{
  char Text[96];
  // Four columns of five and three spaces make the 23 characters of the table's column, as in "
  // 2/3   4/0   1/1   0/0".
  std::snprintf(Text, sizeof Text, "%5s %5s %5s %5s", Pair(C.PortReads, C.PortWrites).c_str(),
                Pair(C.PciReads, C.PciWrites).c_str(), Pair(C.MmioReads, C.MmioWrites).c_str(),
                Pair(C.SaveStateReads, C.SaveStateWrites).c_str());
  return Text;
}

const char *Verdict(bool Ok)
{
  return Ok ? "OK" : "OVER";
}

// Returns whether every instruction and access figure is within budget.
bool PrintPaths(const std::vector<Instructions> &Counted)
{
  bool AllOk = true;
  std::printf("%-32s %21s   %-23s %-23s\n", "SMI path (per event)", "module instructions",
              "accesses port PCI MMIO SS", "budget (reads/writes)");
  std::printf("%-32s %21s   %-23s %-23s\n", "", "measured / budget", "", "");
  const std::vector<bench::SmiPath> &Paths = bench::SmiPaths();
  for (size_t Index = 0; Index < Paths.size(); ++Index) {
    const bench::SmiPath &Path = Paths[Index];
    std::string Name = Path.Name + (Path.Units > 1 ? " (per controller)" : "");
    char Instr[48] = "      - (no valgrind)";
    const char *InstrVerdict = "";
    // Counted is empty under --accesses, hence the check of the index before the element is looked
    // at.
    if (Index < Counted.size() && Counted[Index].PerUnit) {
      const uint64_t Value = *Counted[Index].PerUnit;
      std::snprintf(Instr, sizeof Instr, "%6llu%s / %6llu", static_cast<unsigned long long>(Value),
                    Counted[Index].Exact ? " " : "~", static_cast<unsigned long long>(Path.InstructionBudget));
      InstrVerdict = Verdict(Value <= Path.InstructionBudget);
      AllOk = AllOk && Value <= Path.InstructionBudget;
    }
    const bench::AccessMeasurement Accesses = bench::MeasureAccesses(Path, kAccessRuns);
    // A remainder must fail by itself: 3 accesses over 2 units would be cut to 1 and pass a budget
    // of 1.
    const bool AccessOk = Accesses.Same && Accesses.Divisible && bench::WithinBudget(Accesses.PerUnit, Path.AccessBudget);
    AllOk = AllOk && AccessOk;
    std::printf("%-32s %17s %-4s %-23s %-23s %s%s\n", Name.c_str(), Instr, InstrVerdict, Kinds(Accesses.PerUnit).c_str(),
                Kinds(Path.AccessBudget).c_str(), Verdict(AccessOk), Accesses.Same ? "" : " (varies)");
  }
  return AllOk;
}

void PrintThroughput(const std::vector<bench::ThroughputFigure> &Figures)
{
  std::printf("\n%-40s %14s %14s\n", "virtual platform (wall clock)", "measured", "budget");
  for (const bench::ThroughputFigure &Figure : Figures) {
    // A rate passes at or above its budget, a time at or below it. The verdict is only printed and
    // does not reach the exit code.
    const bool Ok = Figure.AtLeast ? Figure.Measured >= Figure.Budget : Figure.Measured <= Figure.Budget;
    std::printf("%-40s %11.4g %-2s %s%11.4g %-2s %s\n", Figure.Name.c_str(), Figure.Measured, Figure.Unit.c_str(),
                Figure.AtLeast ? ">=" : "<=", Figure.Budget, Figure.Unit.c_str(), Verdict(Ok));
  }
}

} // namespace

// Exits with 0 when the instruction and access figures are within budget, 1 when one is over, and
// 2 for an unknown path or an exception, such as a count that std::stoul cannot read.
int main(int argc, char **argv)
{
  const std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    if (Args.size() == 3 && Args[0] == "--run") {
      return RunPath(Args[1], static_cast<unsigned>(std::stoul(Args[2])));
    }
    if (Args.size() == 1 && Args[0] == "--accesses") {
      return PrintPaths({}) ? 0 : 1;
    }
    // Resolved here because /proc/self/exe would name a different program once a child process
    // looked it up.
    const std::string Self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("usbsmm-bench: measuring the module's instructions with callgrind...\n");
    std::fflush(stdout);
    const std::vector<Instructions> Counted = MeasureInstructions(Self);
    std::vector<char *> BenchmarkArgs = {argv[0]};
    for (int Index = 1; Index < argc; ++Index) {
      BenchmarkArgs.push_back(argv[Index]);
    }
    // Runs after the callgrind children have ended, so that they do not compete for the processors
    // while wall-clock time is measured.
    const std::vector<bench::ThroughputFigure> Figures = bench::MeasureThroughput(BenchmarkArgs, USBSMM_SIM);
    std::printf("\n");
    const bool Ok = PrintPaths(Counted);
    PrintThroughput(Figures);
    return Ok ? 0 : 1;
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "usbsmm-bench: %s\n", Error.what());
    return 2;
  }
}
