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
#include "TextTable.h"
#include "Throughput.h"

namespace {

// Both the count handed to --run and the divisor of callgrind's sum; the two must agree.
constexpr unsigned kMeasuredEvents = 10;
// More than one run, so that MeasureAccesses can compare later runs with the first.
constexpr unsigned kAccessRuns = 5;

// Callgrind collects from the entry of this function to its return only.
extern "C" __attribute__((noinline)) void UsbSmmBenchMeasuredEvent(const bench::SmiPath &Path,
                                                                   vp::scenario::Session &Session)
{
  // C linkage keeps the plain name that --toggle-collect is given in MeasureInstructions, and
  // noinline keeps a real call for callgrind to see.
  Path.Event(Session);
}

// An unknown name gives status 2; MeasureInstructions takes a status other than 0 as no figure for
// that path.
int RunPath(const std::string &Name, unsigned Events)
{
  const bench::SmiPath *Path = bench::FindSmiPath(Name);
  if (Path == nullptr) {
    std::fprintf(stderr, "usbsmm-bench: no path '%s'\n", Name.c_str());
    return 2;
  }
  // StartPath has already run the event once, outside the measured function, so that first run is
  // not in the sum.
  auto Session = bench::StartPath(*Path);
  for (unsigned Event = 0; Event < Events; ++Event) {
    bench::PreparePath(*Path, *Session);
    UsbSmmBenchMeasuredEvent(*Path, *Session);
  }
  return 0;
}

std::string Quoted(const std::string &Text)
{
  // Path names hold blanks, commas and parentheses; quoted, each reaches --run through the shell
  // as one argument. Text must hold no single quote itself.
  return "'" + Text + "'";
}

struct Instructions {
  // Empty when the path was not counted; PrintPaths then shows "-" and gives no verdict.
  std::optional<uint64_t> PerUnit;
  bool Exact = true;
};

// One callgrind run per path, all at once.
std::vector<Instructions> MeasureInstructions(const std::string &Self)
{
  const std::vector<bench::SmiPath> &Paths = bench::SmiPaths();
  // Sized up front, one slot per path in the order of SmiPaths: each thread writes its own slot,
  // so no lock is needed, and PrintPaths finds the figure by the same index.
  std::vector<Instructions> Result(Paths.size());
  const std::string Valgrind = USBSMM_VALGRIND;
  // NOTFOUND is CMake's mark for a program its search did not find. Every slot then stays empty,
  // which is no failure.
  if (Valgrind.empty() || Valgrind.find("NOTFOUND") != std::string::npos) {
    return Result;
  }
  // The process id keeps the profiles of benches running at the same time apart.
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("usbsmm-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  const std::string Source = USBSMM_SOURCE_DIR;
  // These are matched as prefixes of the profile's file names; the closing slash keeps out a
  // sibling directory whose name merely begins the same.
  const std::vector<std::string> Trees = {Source + "/UsbSmm/", Source + "/Chipset/", Source + "/Include/"};
  std::vector<std::thread> Runs;
  for (size_t Index = 0; Index < Paths.size(); ++Index) {
    // Index is captured by value because the loop goes on changing it; the rest by reference,
    // which holds because every thread is joined before the function returns.
    Runs.emplace_back([&, Index] {
      const std::string Profile = (Dir / (std::to_string(Index) + ".out")).string();
      // InstructionsInTrees needs names and line numbers written out in full, hence both compress
      // options off.
      const std::string Command = Valgrind + " --tool=callgrind --toggle-collect=UsbSmmBenchMeasuredEvent" +
                                  " --compress-strings=no --compress-pos=no --callgrind-out-file=" + Profile + " " +
                                  Self + " --run " + Quoted(Paths[Index].Name) + " " +
                                  std::to_string(kMeasuredEvents) + " > /dev/null 2>&1";
      // Blocks this thread until its callgrind run ends; a failed run leaves the slot empty.
      if (std::system(Command.c_str()) != 0) {
        return;
      }
      const auto Sum = bench::InstructionsInTrees(Profile, Trees, Paths[Index].Scope);
      if (Sum) {
        // Exact: every event cost the same; per controller is rounded.
        const uint64_t PerEvent = *Sum / kMeasuredEvents;
        const unsigned Units = Paths[Index].Units;
        // Rounded to the nearest whole: with 2 units, a sum of 1990 over 10 events is 199 an event
        // and (199 + 1) / 2 = 100 a unit. A sum of 1995 gives 100 too, but is not exact.
        Result[Index] = {(PerEvent + Units / 2) / Units, *Sum % kMeasuredEvents == 0};
      }
    });
  }
  // The profiles may be removed only after every thread has read its own.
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

// Adds four cells in the order of PathTable's headings; PrintPaths calls it for the measured
// counts, then for the budget.
void AddKinds(std::vector<std::string> &Cells, const vp::SeamCounts &C)
{
  Cells.push_back(Pair(C.PortReads, C.PortWrites));
  Cells.push_back(Pair(C.PciReads, C.PciWrites));
  Cells.push_back(Pair(C.MmioReads, C.MmioWrites));
  Cells.push_back(Pair(C.SaveStateReads, C.SaveStateWrites));
}

const char *Verdict(bool Ok)
{
  return Ok ? "OK" : "OVER";
}

// The columns: path; instructions measured, budget, verdict; the accesses
// measured and their budgets, four kinds each; the accesses' verdict.
bench::TextTable PathTable()
{
  const bench::TextColumn Left{};
  const bench::TextColumn Right{true, false};
  // Thirteen columns; the one with the rule before it is column 8, where the access budgets begin.
  bench::TextTable Table({Left, Right, Right, Left, Right, Right, Right, Right, {true, true}, Right, Right, Right, Left});
  Table.Group(1, 3, "module instructions");
  Table.Group(4, 9, "accesses, reads/writes");
  // Twelve headings: Row adds the empty one over the last verdict.
  Table.Row({"SMI path (per event)", "measured", "budget", "", "measured: port", "PCI", "MMIO", "SS", "budget: port",
             "PCI", "MMIO", "SS"});
  return Table;
}

void PrintLegend(bool Counted)
{
  std::printf("OK / OVER: the instructions (after their budget) and the accesses of every kind (at the end\n"
              "of the row) within their budgets, or beyond them; an OVER fails the workflow.\n");
  std::printf("~ after a figure: the %u runs differed and it is their mean; varies: two runs made different\n"
              "accesses. Accesses: I/O ports, PCI configuration, other MMIO, save state (SS).\n",
              kMeasuredEvents);
  if (!Counted) {
    std::printf("-: instructions not counted (valgrind not found, or --accesses).\n");
  }
}

// Returns whether every instruction and access figure is within budget.
bool PrintPaths(const std::vector<Instructions> &Counted)
{
  bool AllOk = true;
  bool AnyCounted = false;
  bench::TextTable Table = PathTable();
  const std::vector<bench::SmiPath> &Paths = bench::SmiPaths();
  for (size_t Index = 0; Index < Paths.size(); ++Index) {
    const bench::SmiPath &Path = Paths[Index];
    std::vector<std::string> Cells = {Path.Name + (Path.Units > 1 ? " (per controller)" : ""), "-",
                                      std::to_string(Path.InstructionBudget), ""};
    // With --accesses Counted is empty, so the index is checked first. A path without a figure
    // leaves AllOk as it is.
    if (Index < Counted.size() && Counted[Index].PerUnit) {
      const uint64_t Value = *Counted[Index].PerUnit;
      Cells[1] = std::to_string(Value) + (Counted[Index].Exact ? "" : "~");
      Cells[3] = Verdict(Value <= Path.InstructionBudget);
      AllOk = AllOk && Value <= Path.InstructionBudget;
      AnyCounted = true;
    }
    // Runs in this process on a session of its own, without callgrind, so the access counts are
    // there even when valgrind is not.
    const bench::AccessMeasurement Accesses = bench::MeasureAccesses(Path, kAccessRuns);
    // Counts that differ between runs, or do not divide evenly by the units, fail even when they
    // are within budget.
    const bool AccessOk = Accesses.Same && Accesses.Divisible && bench::WithinBudget(Accesses.PerUnit, Path.AccessBudget);
    AllOk = AllOk && AccessOk;
    AddKinds(Cells, Accesses.PerUnit);
    AddKinds(Cells, Path.AccessBudget);
    // Counts that merely fail to divide by the units show as a plain OVER.
    Cells.push_back(std::string(Verdict(AccessOk)) + (Accesses.Same ? "" : " (varies)"));
    Table.Row(Cells);
  }
  std::fputs(Table.Render().c_str(), stdout);
  PrintLegend(AnyCounted);
  return AllOk;
}

std::string Figure(double Value, const std::string &Unit)
{
  char Text[32];
  // Four significant digits: 25 prints as "25", 8e6 as "8e+06".
  std::snprintf(Text, sizeof Text, "%.4g %s", Value, Unit.c_str());
  return Text;
}

void PrintThroughput(const std::vector<bench::ThroughputFigure> &Figures)
{
  bench::TextTable Table({{}, {true, false}, {true, false}, {}});
  Table.Row({"virtual platform (wall clock)", "measured", "budget", ""});
  for (const bench::ThroughputFigure &Each : Figures) {
    // A figure equal to its budget passes either way: a rate with a floor of 100 is OK from 100
    // up, a time with a ceiling of 25 is OK up to 25.
    const bool Ok = Each.AtLeast ? Each.Measured >= Each.Budget : Each.Measured <= Each.Budget;
    Table.Row({Each.Name, Figure(Each.Measured, Each.Unit),
               std::string(Each.AtLeast ? ">= " : "<= ") + Figure(Each.Budget, Each.Unit), Verdict(Ok)});
  }
  std::printf("\n%s", Table.Render().c_str());
  std::printf("The wall-clock figures depend on the machine and what else runs on it: an OVER among\n"
              "them is reported only and fails nothing.\n");
}

} // namespace

// Exit status: 0 when every path figure is within budget, 1 when one is not, 2 for an unknown path
// or an exception.
int main(int argc, char **argv)
{
  const std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    if (Args.size() == 3 && Args[0] == "--run") {
      // A count that is not a number makes stoul throw, which ends in the handler below.
      return RunPath(Args[1], static_cast<unsigned>(std::stoul(Args[2])));
    }
    if (Args.size() == 1 && Args[0] == "--accesses") {
      return PrintPaths({}) ? 0 : 1;
    }
    // The callgrind runs start this same binary again, so its full path is needed, whatever
    // argv[0] says.
    const std::string Self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("usbsmm-bench: measuring the module's instructions with callgrind...\n");
    // Shows the message before the long wait even when standard output is a buffered pipe.
    std::fflush(stdout);
    // Returns only when the callgrind runs have ended, so they take no processor time from the
    // wall-clock benchmarks that follow.
    const std::vector<Instructions> Counted = MeasureInstructions(Self);
    // Google Benchmark expects the program's name first, as in argv.
    std::vector<char *> BenchmarkArgs = {argv[0]};
    for (int Index = 1; Index < argc; ++Index) {
      BenchmarkArgs.push_back(argv[Index]);
    }
    std::printf("usbsmm-bench: the virtual platform's speed, by Google Benchmark (its \"Library was built as DEBUG\"\n"
                "warning is about Debian's build of the Google Benchmark library, not about this optimised build)\n");
    std::fflush(stdout);
    const std::vector<bench::ThroughputFigure> Figures = bench::MeasureThroughput(BenchmarkArgs, USBSMM_SIM);
    std::printf("\n");
    const bool Ok = PrintPaths(Counted);
    PrintThroughput(Figures);
    // Only the path figures decide the status; the throughput verdicts do not enter it.
    return Ok ? 0 : 1;
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "usbsmm-bench: %s\n", Error.what());
    return 2;
  }
}
