// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "CommandLine.h"

#include <iostream>

#include "Scenario/KeyNames.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioError.h"

namespace {

// Turns argv into an Options record, or into an exit status when no run should start, and holds
// the --help and --keys texts. ParseCommandLine takes words from Arguments, sorts each into
// scenario path, option with a value or plain flag, and passes it to TakeScenario,
// TakeOutputOrImage or TakeFlag. Each of these returns GoOn to continue or an exit status that
// ends parsing at once. So --help acts when it is reached: an error before it wins, and the words
// after it are not looked at.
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
         "  usbsmm-sim --guest GUEST FILE.sim\n"
         "                                  run legacy software under KVM while the scenario's time passes:\n"
         "                                  seabios (Debian's SeaBIOS boots a prompt that echoes typed lines),\n"
         "                                  seabios-mouse (its boot sector prints the mouse's packets) or a\n"
         "                                  flat 16-bit program FILE.bin (org 0x7C00); 'console' reads its output\n"
         "  usbsmm-sim --no-io-records ...  processors whose save state keeps no I/O record, as if the\n"
         "                                  scenario began with 'io-records off'\n"
         "  usbsmm-sim --keys               list the key names that 'keys' and 'type' accept\n"
         "  usbsmm-sim --version            the version\n"
         "  usbsmm-sim --help               this text\n"
         "  an option's file may follow '=' (--vcd=OUT.vcd); '--' ends the options (usbsmm-sim -- -x.sim)\n"
         "\n"
         "outputs: an output that is one of the run's inputs, ends in .sim, or is an existing file of\n"
         "another kind is refused; each is written beside its path and put in place when the run ends,\n"
         "so a run that fails or is killed leaves an earlier file as it was\n"
         "\n"
         "exit status: 0 every expectation held; 1 an expectation failed, the module made a stray\n"
         "access (into SMRAM, or where nothing decodes) or one of its SMI handlers returned a status\n"
         "the SMM core does not accept; 2 usage or syntax error,\n"
         "unknown name, value out of range; 3 the image stopped at an instruction it cannot run here;\n"
         "130 / 143 Ctrl-C (SIGINT) / SIGTERM ended the run, its recordings written up to there\n"
         "(in an interactive session Ctrl-C clears the line; SIGTERM ends it so)\n"
         "\ncommands:\n";
  // The command and peek lists come from the scenario tables, so only the fixed text above has to
  // be kept in step by hand.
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
    // Column is the width already printed on this line, and the 1 is the space before the name. At
    // Column 70 a name of 7 letters still fits (78), while one of 8 makes 79 and wraps.
    if (Column + Name.size() + 1 > 78) {
      Out << "\n";
      Column = 0;
    }
    Out << (Column == 0 ? "  " : " ") << Name;
    // Counts the separator just printed: a first name of 3 letters gives 3 + 2 = 5, a second one 5
    // + 3 + 1 = 9.
    Column += static_cast<unsigned>(Name.size()) + (Column == 0 ? 2 : 1);
  }
  Out << "\n'type' takes printable ASCII, \\n (enter) and \\t (tab), with shift as a US layout needs it\n";
}

// Lies outside the exit statuses, which start at 0, so one int can carry either. ParseCommandLine
// returns it to its caller too.
constexpr int GoOn = -1;

// The arguments one at a time, with the value of an option that takes one.
class Arguments {
public:
  Arguments(int Count, char **Values) : Count(Count), Values(Values) {}
  bool Next(std::string &Argument)
  {
    // Index starts at 1, past the program name, and is shared with Value, so a word taken there as
    // a value does not come back here as an argument.
    if (Index >= Count) {
      return false;
    }
    Argument = Values[Index++];
    return true;
  }
  // "--opt=VALUE" or "--opt VALUE". A following word that is an option is
  // no value: "--vcd --trace" is a missing name, not a file "--trace".
  bool Value(const std::string &Option, const std::string &Inline, bool HasInline, std::string &Found, int &Status)
  {
    // A missing next word becomes an empty string, so "--vcd" at the end and "--vcd=" end in the
    // same error.
    Found = HasInline ? Inline : (Index < Count ? std::string(Values[Index]) : std::string());
    // Only a separate word is tested for a dash: "--vcd=-x.vcd" names a file, "--vcd -x.vcd" is
    // refused.
    const bool IsOption = !HasInline && !Found.empty() && Found[0] == '-';
    if (Found.empty() || IsOption) {
      Status = Fail(Option + " needs a file name" +
                    (IsOption ? " ('" + Found + "' is an option; write ./" + Found + " for a file of that name)" : ""));
      return false;
    }
    // An inline value belongs to the word Next has already passed; only a separate word must be
    // stepped over.
    Index += HasInline ? 0 : 1;
    return true;
  }

private:
  int Count;
  char **Values;
  int Index = 1;
};

// One file per output and one image a run: a second one is refused, not
// silently preferred.
int Repeated(const std::string &Option, const std::string &Before, const std::string &BeforeValue,
             const std::string &Value, const char *What)
{
  // Two options can fill the same slot, so the message names both where they differ: "--vcd-bits
  // after --vcd", but "--vcd given twice".
  const std::string Which = Option == Before ? Option + " given twice" : Option + " after " + Before;
  return Fail(Which + " ('" + BeforeValue + "', '" + Value + "'): a run " + What);
}

int TakeOutputOrImage(const std::string &Option, const std::string &Value, Options &Given)
{
  if (Option == "--vcd" || Option == "--vcd-bits") {
    // An empty path stands for "not given yet", which holds because Arguments::Value refuses empty
    // values. Both waveform options share this slot, so either one blocks the other.
    if (!Given.VcdPath.empty()) {
      return Repeated(Option, Given.VcdOption, Given.VcdPath, Value, "writes one waveform");
    }
    Given.VcdPath = Value;
    Given.VcdOption = Option;
    Given.VcdLayout = Option == "--vcd" ? vp::recording::VcdLayout::Vectors : vp::recording::VcdLayout::Bits;
  } else if (Option == "--timeline") {
    if (!Given.TimelinePath.empty()) {
      return Repeated(Option, Option, Given.TimelinePath, Value, "draws one timeline");
    }
    Given.TimelinePath = Value;
  } else if (Option == "--guest") {
    if (!Given.Guest.empty()) {
      return Repeated(Option, Option, Given.Guest, Value, "runs one guest");
    }
    Given.Guest = Value;
  } else {
    // This branch is --image by elimination. A new option with a value needs its own branch above
    // as well as a place in ParseCommandLine's test, or it would set the image path.
    if (!Given.ImagePath.empty()) {
      return Repeated(Option, Option, Given.ImagePath, Value, "runs one image");
    }
    Given.ImagePath = Value;
  }
  return GoOn;
}

int TakeScenario(const std::string &Argument, Options &Given)
{
  // Tests HavePath and not Path, since an empty argument also arrives here and counts as a
  // scenario given.
  if (Given.HavePath) {
    return Fail("one scenario at a time ('" + Given.Path + "' and '" + Argument + "')");
  }
  Given.Path = Argument;
  Given.HavePath = true;
  return GoOn;
}

int UnknownOption(const std::string &Argument)
{
  const int Status = Fail("unknown option " + Argument);
  PrintUsage(std::cerr);
  return Status;
}

bool IsFlag(const std::string &Option)
{
  // Keep this list in step with TakeFlag: a name found only here would be accepted and do nothing.
  for (const char *Flag : {"--help", "-h", "--version", "--keys", "-i", "--interactive", "--trace", "--no-io-records"}) {
    if (Option == Flag) {
      return true;
    }
  }
  return false;
}

// An option without a value: GoOn, or the exit status of one that prints
// and ends (--help, --version, --keys).
int TakeFlag(const std::string &Option, Options &Given)
{
  if (Option == "--help" || Option == "-h") {
    PrintUsage(std::cout);
    return vp::scenario::ExitPassed;
  }
  if (Option == "--version") {
    std::cout << "usbsmm-sim " << USBSMM_SIM_VERSION << "\n";
    return vp::scenario::ExitPassed;
  }
  if (Option == "--keys") {
    PrintKeys(std::cout);
    return vp::scenario::ExitPassed;
  }
  // TakeFlag runs once per flag, so each line ORs into its field. With "-i --trace" the second
  // call leaves Interactive true; a plain assignment would clear it.
  Given.Interactive |= Option == "-i" || Option == "--interactive";
  Given.Trace |= Option == "--trace";
  Given.NoIoRecords |= Option == "--no-io-records";
  return GoOn;
}

} // namespace

int Fail(const std::string &Message)
{
  std::cerr << "usbsmm-sim: " << Message << "\n";
  return vp::scenario::ExitUsageError;
}

int ParseCommandLine(int argc, char **argv, Options &Given)
{
  Arguments Words(argc, argv);
  bool OptionsEnded = false;
  std::string Argument;
  while (Words.Next(Argument)) {
    // Only the first "--" is dropped. A second one comes after OptionsEnded is set and is taken as
    // a scenario path.
    if (!OptionsEnded && Argument == "--") {
      OptionsEnded = true;
      continue;
    }
    // The size test lets a lone "-" (standard input) through as a scenario, although it starts
    // with a dash.
    if (OptionsEnded || Argument.size() < 2 || Argument[0] != '-') {
      const int Status = TakeScenario(Argument, Given);
      if (Status != GoOn) {
        return Status;
      }
      continue;
    }
    // Only words with two dashes are split, at the first '='. "--vcd=a=b.vcd" gives the value
    // "a=b.vcd", while "-i=x" stays whole and is reported as unknown.
    const size_t Equals = Argument.starts_with("--") ? Argument.find('=') : std::string::npos;
    const bool HasInline = Equals != std::string::npos;
    // Without '=' Equals is npos, and substr then yields the whole word.
    const std::string Option = Argument.substr(0, Equals);
    const std::string Inline = HasInline ? Argument.substr(Equals + 1) : std::string();
    int Status = GoOn;
    if (Option == "--vcd" || Option == "--vcd-bits" || Option == "--timeline" || Option == "--image" ||
        Option == "--guest") {
      std::string Value;
      // When Value refuses, it has printed the message and set Status, which the check after this
      // chain returns.
      if (Words.Value(Option, Inline, HasInline, Value, Status)) {
        Status = TakeOutputOrImage(Option, Value, Given);
      }
    } else if (!IsFlag(Option)) {
      // Tested before HasInline, so "--foo=1" is called unknown and "--trace=1" is told that it
      // takes no value.
      return UnknownOption(Argument);
    } else if (HasInline) {
      return Fail(Option + " takes no value ('" + Argument + "')");
    } else {
      Status = TakeFlag(Option, Given);
    }
    if (Status != GoOn) {
      return Status;
    }
  }
  // Waits until all words are read because -i and the path may come in either order. "-i -" is
  // refused as well, since "-" sets HavePath.
  if (Given.Interactive && Given.HavePath) {
    return Fail("-i reads its lines from the terminal, not from '" + Given.Path + "'");
  }
  return GoOn;
}
