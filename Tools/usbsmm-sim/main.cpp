// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbsmm-sim: plays scenarios on the virtual platform. A thin main over the
// scenario interpreter (VirtualPlatform/Scenario/); with no argument it
// plays the built-in demo.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "DemoScenario.h"
#include "Image/FirmwareImage.h"
#include "InteractiveSession.h"
#include "TimelineFile.h"
#include "WaveformFile.h"
#include "Scenario/KeyNames.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace {

using vp::scenario::ExitUsageError;

void PrintUsage(std::ostream &Out)
{
  Out << "usage:\n"
         "  usbsmm-sim                      play the built-in demo scenario and print its story\n"
         "  usbsmm-sim FILE.sim             play a scenario file ('-' reads standard input)\n"
         "  usbsmm-sim -i                   interactive session: a prompt, each line run at once (also '-' on a terminal)\n"
         "  usbsmm-sim --trace FILE.sim     also print every trapped port access, SMI, USB transfer and IRQ change\n"
         "  usbsmm-sim --vcd OUT.vcd ...    also write the run's signals as a waveform (Value Change Dump)\n"
         "  usbsmm-sim --vcd-bits OUT.vcd   the same with one wire per bit, for one-bit readers (sigrok, PulseView)\n"
         "  usbsmm-sim --timeline OUT.svg   also draw the run as a timeline picture (SVG)\n"
         "  usbsmm-sim --image IMAGE.efi [FILE.sim]\n"
         "                                  run the firmware image (UsbSmmCore.efi, its .map beside it) instead\n"
         "                                  of the module built into the tool\n"
         "  usbsmm-sim --no-io-records ...  processors whose save state keeps no I/O record, as if the\n"
         "                                  scenario began with 'io-records off'\n"
         "  usbsmm-sim --keys               list the key names that 'keys' and 'type' accept\n"
         "  usbsmm-sim --help               this text\n"
         "\n"
         "exit status: 0 every expectation held; 1 an expectation failed, the module made a stray\n"
         "access (into SMRAM, or where nothing decodes) or one of its SMI handlers returned a status\n"
         "the SMM core does not accept; 2 usage or syntax error,\n"
         "unknown name, value out of range; 3 the image stopped at an instruction it cannot run here\n"
         "\ncommands:\n";
  for (const vp::scenario::Command &Each : vp::scenario::AllCommands()) {
    Out << "  " << Each.Synopsis << (Each.BeforeLoadOnly ? "    (before load)" : "") << "\n";
  }
  Out << "\npeek WHAT:\n";
  for (const std::string &What : vp::scenario::PeekSynopses()) {
    Out << "  peek " << What << "\n";
  }
}

void PrintKeys(std::ostream &Out)
{
  Out << "key names for 'keys' (modifiers and keys, any order):\n";
  unsigned Column = 0;
  for (const vp::scenario::KeyName &Key : vp::scenario::KeyNames()) {
    const std::string Name = Key.Name;
    if (Column + Name.size() + 1 > 78) {
      Out << "\n";
      Column = 0;
    }
    Out << (Column == 0 ? "  " : " ") << Name;
    Column += static_cast<unsigned>(Name.size()) + (Column == 0 ? 2 : 1);
  }
  Out << "\n'type' takes printable ASCII, \\n (enter) and \\t (tab), with shift as a US layout needs it\n";
}

int Fail(const std::string &Message)
{
  std::cerr << "usbsmm-sim: " << Message << "\n";
  return ExitUsageError;
}

int PlayFile(vp::scenario::Session &Session, const std::string &Path)
{
  if (Path == "-") {
    return Session.Run(std::cin, "-");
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
  return Session.Run(File, Path);
}

} // namespace

struct Options {
  bool Trace = false;
  std::string Path;
  bool HavePath = false;
  std::string VcdPath;
  vp::recording::VcdLayout VcdLayout = vp::recording::VcdLayout::Vectors;
  std::string TimelinePath;
  bool Interactive = false;
  bool NoIoRecords = false;
};

// Standard input on a terminal is a person typing: give them the prompt.
bool WantsInteractive(const Options &Given)
{
  return Given.Interactive || (Given.HavePath && Given.Path == "-" && isatty(STDIN_FILENO) == 1);
}

// Plays the demo or the scenario with the recordings the options ask for.
int Play(const Options &Given)
{
  vp::scenario::Session Session;
  Session.SetTrace(Given.Trace);
  Session.Vp().Cpus.NoIoRecord = Given.NoIoRecords;
  WaveformFile Waveform;
  std::string Error;
  if (!Given.VcdPath.empty()) {
    if (!Waveform.Open(Given.VcdPath, Given.VcdLayout, Error)) {
      return Fail(Error);
    }
    Waveform.Attach(Session);
  }
  TimelineFile Timeline;
  if (!Given.TimelinePath.empty()) {
    if (!Timeline.Open(Given.TimelinePath, Error)) {
      return Fail(Error);
    }
    Timeline.Attach(Session);
  }
  const int Status = WantsInteractive(Given) ? PlayInteractive(Session)
                     : Given.HavePath        ? PlayFile(Session, Given.Path)
                                             : PlayDemo(Session);
  if (!Given.VcdPath.empty() && !Waveform.Write(Session, Error)) {
    return Fail(Error);
  }
  const std::string Title = "usbsmm-sim " + (WantsInteractive(Given) ? std::string("session")
                                             : Given.HavePath        ? Given.Path
                                                                     : std::string("demo"));
  if (!Given.TimelinePath.empty() && !Timeline.Write(Session, Title, Error)) {
    return Fail(Error);
  }
  return Status;
}

int main(int argc, char **argv)
{
  Options Given;
  bool &Trace = Given.Trace;
  std::string &Path = Given.Path;
  bool &HavePath = Given.HavePath;
  for (int i = 1; i < argc; ++i) {
    const std::string Argument = argv[i];
    if (Argument == "--help" || Argument == "-h") {
      PrintUsage(std::cout);
      return 0;
    }
    if (Argument == "--keys") {
      PrintKeys(std::cout);
      return 0;
    }
    if (Argument == "-i" || Argument == "--interactive") {
      Given.Interactive = true;
    } else if (Argument == "--trace") {
      Trace = true;
    } else if (Argument == "--no-io-records") {
      Given.NoIoRecords = true;
    } else if (Argument == "--vcd" || Argument == "--vcd-bits") {
      if (i + 1 >= argc) {
        return Fail(Argument + " needs a file name");
      }
      Given.VcdPath = argv[++i];
      Given.VcdLayout = Argument == "--vcd" ? vp::recording::VcdLayout::Vectors : vp::recording::VcdLayout::Bits;
    } else if (Argument == "--image") {
      if (i + 1 >= argc) {
        return Fail("--image needs the path of the image");
      }
      vp::image::SelectImage(argv[++i]);
    } else if (Argument == "--timeline") {
      if (i + 1 >= argc) {
        return Fail(Argument + " needs a file name");
      }
      Given.TimelinePath = argv[++i];
    } else if (Argument.size() > 1 && Argument[0] == '-') {
      PrintUsage(std::cerr);
      return Fail("unknown option '" + Argument + "'");
    } else if (HavePath) {
      return Fail("one scenario at a time ('" + Path + "' and '" + Argument + "')");
    } else {
      Path = Argument;
      HavePath = true;
    }
  }
  if (Given.Interactive && HavePath) {
    return Fail("-i reads its lines from the terminal, not from '" + Path + "'");
  }
  try {
    return Play(Given);
  } catch (const std::exception &Error) {
    return Fail(Error.what());
  }
}
