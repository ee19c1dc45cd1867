// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Throughput.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "Scenario/ScenarioSession.h"
#include "UsbSmmVp.h"

namespace bench {

namespace {

constexpr const char *kBooted = "load\nattach keyboard K1\nstart\nhost-init\ndrain\n";
constexpr const char *kText = "the quick brown fox jumps over the lazy dog";

// Image empty: the module linked into the library; else the firmware image,
// whose every port and memory access in an SMI costs a signal.
void TrappedAccesses(benchmark::State &State, std::string Image)
{
  // The C API prints its result lines to standard output; the set-up's are
  // not wanted in the table.
  std::streambuf *Output = std::cout.rdbuf(nullptr);
  if (UsbSmmVpCreateWithImage(Image.c_str()) != 0) {
    std::cout.rdbuf(Output);
    State.SkipWithError("the platform cannot be made");
    return;
  }
  const int SetUp = UsbSmmVpRun(kBooted);
  std::cout.rdbuf(Output);
  if (SetUp != 0) {
    State.SkipWithError("the set-up failed");
  }
  uint8_t Sink = 0;
  for (auto _ : State) {
    Sink ^= UsbSmmVpIn8(0x64);
  }
  benchmark::DoNotOptimize(Sink);
  State.SetItemsProcessed(State.iterations());
  UsbSmmVpDestroy();
}

// A polling BIOS reads the bytes of each character as they come.
void TypedCharacters(benchmark::State &State)
{
  std::ostream Discard(nullptr);
  std::ostringstream Errors;
  vp::scenario::Session Session;
  Session.SetStreams(Discard, Errors);
  if (Session.RunText(kBooted, "bench") != 0) {
    State.SkipWithError("the set-up failed");
  }
  const std::string Line = std::string("type K1 \"") + kText + "\"\ndrain\nforget-input\n";
  for (auto _ : State) {
    Session.RunText(Line, "bench");
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(std::char_traits<char>::length(kText)));
}

void Demo(benchmark::State &State, std::string Command)
{
  for (auto _ : State) {
    if (std::system(Command.c_str()) != 0) {
      State.SkipWithError("the demo failed");
    }
  }
}

// Colour codes only for a terminal, as --benchmark_color=auto means (a
// reporter of one's own otherwise always gets them); true or false given
// on the command line decides.
bool Coloured(const std::vector<char *> &Args)
{
  std::string Choice = "auto";
  for (const char *Arg : Args) {
    const std::string Text = Arg;
    if (Text.rfind("--benchmark_color=", 0) == 0) {
      Choice = Text.substr(Text.find('=') + 1);
    }
  }
  if (Choice == "true" || Choice == "yes" || Choice == "1" || Choice == "on") {
    return true;
  }
  if (Choice != "auto") {
    return false;
  }
  const char *Term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) != 0 && Term != nullptr && std::string(Term) != "dumb";
}

// Keeps what the runs report, by benchmark name.
class Collector : public benchmark::ConsoleReporter {
public:
  explicit Collector(bool Colour) : ConsoleReporter(Colour ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &Runs) override
  {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run &One : Runs) {
      const auto Items = One.counters.find("items_per_second");
      Results[One.run_name.function_name] = {Items == One.counters.end() ? 0.0 : static_cast<double>(Items->second),
                                             One.GetAdjustedRealTime()};
    }
  }
  struct Result {
    double ItemsPerSecond;
    double RealTime;
  };
  std::map<std::string, Result> Results;
};

// The release image of the firmware preset, or the one USBSMM_VP_IMAGE names.
std::string FirmwareImage()
{
  const char *Given = std::getenv("USBSMM_VP_IMAGE");
  const std::string Path = Given != nullptr ? Given : USBSMM_SOURCE_DIR "/build-firmware/UsbSmmCore.efi";
  std::ifstream Probe(Path);
  return Probe ? Path : "";
}

} // namespace

std::vector<ThroughputFigure> MeasureThroughput(std::vector<char *> Args, const std::string &Simulator)
{
  // The hosted figures first; the image a C API session selects would stay
  // the process's choice for the sessions made after it, so TrappedAccesses
  // puts the hosted module back when it is done.
  benchmark::RegisterBenchmark("trapped accesses (C API)", TrappedAccesses, std::string());
  benchmark::RegisterBenchmark("typed characters", TypedCharacters)->MinTime(0.5);
  benchmark::RegisterBenchmark("demo", Demo, Simulator + " > /dev/null")->Unit(benchmark::kMillisecond)->MinTime(1.0);
  const std::string Image = FirmwareImage();
  if (!Image.empty()) {
    benchmark::RegisterBenchmark("trapped accesses on the image (C API)", TrappedAccesses, Image);
    benchmark::RegisterBenchmark("demo on the image", Demo, Simulator + " --image " + Image + " > /dev/null")
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  } else {
    std::cout << "no firmware image (cmake --workflow --preset firmware): the image's figures are left out\n";
  }
  Collector Reporter(Coloured(Args));
  int Count = static_cast<int>(Args.size());
  benchmark::Initialize(&Count, Args.data());
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  auto Get = [&Reporter](const std::string &Name) {
    const auto Found = Reporter.Results.find(Name);
    return Found == Reporter.Results.end() ? Collector::Result{0, 0} : Found->second;
  };
  std::vector<ThroughputFigure> Figures = {
    {"trapped accesses per second (C API)", "/s", Get("trapped accesses (C API)").ItemsPerSecond, 8e6, true},
    {"typed characters per second", "/s", Get("typed characters").ItemsPerSecond, 100e3, true},
    {"demo wall-clock time", "ms", Get("demo").RealTime, 25, false},
  };
  if (!Image.empty()) {
    Figures.push_back({"trapped accesses per second, image", "/s",
                       Get("trapped accesses on the image (C API)").ItemsPerSecond, 20e3, true});
    Figures.push_back({"demo wall-clock time, image", "ms", Get("demo on the image").RealTime, 1000, false});
  }
  return Figures;
}

} // namespace bench
