// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbsmm-sim: plays scenarios on the virtual platform. A thin main over the
// scenario interpreter (VirtualPlatform/Scenario/); with no argument it
// plays the built-in demo.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "CommandLine.h"
#include "DemoScenario.h"
#include "GuestRun.h"
#include "Image/FirmwareImage.h"
#include "InteractiveSession.h"
#include "InterruptSignals.h"
#include "TimelineFile.h"
#include "WaveformFile.h"
#include "Scenario/ScenarioLine.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace {

using vp::scenario::ExitUsageError;

// Whether a script has a line that is a command. One that does not split
// counts as one: the session reports it.
bool HasCommands(const std::string &Text)
{
  std::istringstream In(Text);
  unsigned FailedLine = 0;
  try {
    for (const vp::scenario::ScriptLine &Line : vp::scenario::ReadScript(In, FailedLine)) {
      if (!Line.Words.empty()) {
        return true;
      }
    }
  } catch (const vp::scenario::UsageError &) {
    return true;
  }
  return false;
}

int PlayScript(vp::scenario::Session &Session, std::istream &In, const std::string &Name)
{
  const std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  if (!HasCommands(Text)) {
    std::cerr << "usbsmm-sim: warning: " << (Name == "-" ? "standard input" : Name)
              << " has no commands (only blank and comment lines): nothing to play\n";
  }
  return Session.RunText(Text, Name);
}

int PlayFile(vp::scenario::Session &Session, const std::string &Path)
{
  if (Path == "-") {
    return PlayScript(Session, std::cin, "-");
  }
  std::error_code Error;
  if (std::filesystem::is_directory(Path, Error)) {
    std::cerr << Path << ":0: is a directory, not a scenario\n";
    return ExitUsageError;
  }
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    std::cerr << Path << ":0: cannot open: " << std::strerror(errno) << "\n";
    return ExitUsageError;
  }
  return PlayScript(Session, File, Path);
}

// Standard input on a terminal is a person typing: give them the prompt.
bool WantsInteractive(const Options &Given)
{
  // A "-" with piped or redirected input fails the terminal test and is played by PlayFile as a
  // scenario.
  return Given.Interactive || (Given.HavePath && Given.Path == "-" && isatty(STDIN_FILENO) == 1);
}

// The image's map file lies beside it, the image's extension replaced.
std::string MapFileOf(const std::string &Image)
{
  std::filesystem::path Map(Image);
  return Map.replace_extension(".map").string();
}

// No output may go over a file the run reads.
void ProtectInputs(const Options &Given)
{
  if (Given.HavePath && Given.Path != "-") {
    OutputFile::ProtectInput(Given.Path, "the scenario");
  }
  if (!Given.Guest.empty() && Given.Guest != "seabios" && Given.Guest != "seabios-mouse") {
    OutputFile::ProtectInput(Given.Guest, "the guest program");
  }
  if (!Given.ImagePath.empty()) {
    OutputFile::ProtectInput(Given.ImagePath, "the image");
    OutputFile::ProtectInput(MapFileOf(Given.ImagePath), "the image's map file");
  }
}

// The recordings a run asked for, opened before anything runs.
struct Recordings {
  WaveformFile Waveform;
  TimelineFile Timeline;
  bool Vcd = false;
  bool Svg = false;
  std::string Title;
  unsigned long long Events = 0;

  int Open(const Options &Given)
  {
    std::string Error;
    Vcd = !Given.VcdPath.empty();
    if (Vcd && !Waveform.Open(Given.VcdPath, Given.VcdLayout, Error)) {
      return Fail(Given.VcdOption + ": " + Error);
    }
    Svg = !Given.TimelinePath.empty();
    if (Svg && !Timeline.Open(Given.TimelinePath, Error)) {
      return Fail("--timeline: " + Error);
    }
    return 0;
  }

  void Attach(vp::scenario::Session &Session)
  {
    if (Vcd) {
      Waveform.Attach(Session);
    }
    if (Svg) {
      Timeline.Attach(Session);
    }
    if (Vcd || Svg) {
      Session.Listen([this](uint64_t, const vp::TraceEvent &) { ++Events; });
    }
  }

  // Session null: a signal ended the run, and the recordings hold it up
  // to their last event. False when one could not be written (said so).
  bool Write(const vp::scenario::Session *Session)
  {
    std::string Error;
    bool Written = true;
    if (Vcd && !(Session != nullptr ? Waveform.Write(*Session, Error) : Waveform.WriteSoFar(Error))) {
      Fail(Error);
      Written = false;
    }
    if (Svg && !(Session != nullptr ? Timeline.Write(*Session, Title, Error) : Timeline.WriteSoFar(Title, Error))) {
      Fail(Error);
      Written = false;
    }
    return Written;
  }
};

// From its making to the run's end, a signal writes the recordings; then
// the run's end writes them, under the lock, so that a signal meanwhile
// waits for them to be in place and never finds them half gone.
class WrittenOnSignal {
public:
  explicit WrittenOnSignal(Recordings &Outputs) : Outputs(Outputs)
  {
    const std::lock_guard<std::mutex> Hold(interrupt::RecordingLock());
    interrupt::OnSignal([&Outputs] { Outputs.Write(nullptr); });
  }
  // The exit status: the run's, or a usage error when a recording could
  // not be written.
  int WriteAtEnd(const vp::scenario::Session &Session, int Status)
  {
    const std::lock_guard<std::mutex> Hold(interrupt::RecordingLock());
    interrupt::OnSignal(nullptr);
    // A script refused before its first command recorded nothing: the
    // earlier files stay as they were.
    const bool NothingRan = Status == ExitUsageError && Outputs.Events == 0 && Session.VirtualMicroseconds() == 0;
    return NothingRan || Outputs.Write(&Session) ? Status : ExitUsageError;
  }
  // A run that threw leaves nothing for a signal to write.
  ~WrittenOnSignal()
  {
    const std::lock_guard<std::mutex> Hold(interrupt::RecordingLock());
    interrupt::OnSignal(nullptr);
  }
  WrittenOnSignal(const WrittenOnSignal &) = delete;
  WrittenOnSignal &operator=(const WrittenOnSignal &) = delete;

private:
  Recordings &Outputs;
};

int PlayChosen(vp::scenario::Session &Session, const Options &Given)
{
  return WantsInteractive(Given) ? PlayInteractive(Session)
         : Given.HavePath        ? PlayFile(Session, Given.Path)
                                 : PlayDemo(Session);
}

// Plays the demo or the scenario with the recordings the options ask for.
int Play(const Options &Given)
{
  Recordings Outputs;
  if (const int Refused = Outputs.Open(Given); Refused != 0) {
    return Refused;
  }
  Outputs.Title = "usbsmm-sim " + (WantsInteractive(Given) ? std::string("session")
                                   : Given.HavePath        ? Given.Path
                                                           : std::string("demo"));
  if (!Given.ImagePath.empty()) {
    vp::image::SelectImage(Given.ImagePath);
  }
  vp::scenario::Session Session;
  Session.SetTrace(Given.Trace);
  Session.Vp().Cpus.NoIoRecord = Given.NoIoRecords;
  Outputs.Attach(Session);
  GuestRun Guest;
  if (!Given.Guest.empty()) {
    if (const std::string Refused = Guest.Start(Session, Given.Guest); !Refused.empty()) {
      return Fail("--guest " + Given.Guest + ": " + Refused);
    }
  }
  WrittenOnSignal Armed(Outputs);
  const int Status = PlayChosen(Session, Given);
  Guest.Report(std::cout);
  return Armed.WriteAtEnd(Session, Status);
}

} // namespace

int main(int argc, char **argv)
{
  Options Given;
  if (const int Status = ParseCommandLine(argc, argv, Given); Status >= 0) {
    return Status;
  }
  ProtectInputs(Given);
  // Ctrl-C at a prompt clears the line (LineEditor), not the session.
  interrupt::TakeSignals(!WantsInteractive(Given));
  try {
    return Play(Given);
  } catch (const std::exception &Error) {
    return Fail(Error.what());
  }
}
