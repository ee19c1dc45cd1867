// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/ScenarioSession.h"

#include <iostream>
#include <sstream>

#include "LegacyHost/LegacyHost.h"
#include "PlatformConfig.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/Suggest.h"
#include "Scenario/TraceLine.h"
#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

// Runs scenario lines against one virtual platform. Run, RunText and RunLine all end in
// ReadAndPlay, which splits the input and checks the command names before Play carries out the
// lines in order. Execute runs one command on this session, prints its result and then checks the
// expectation; failures come back as an exit status and a message on the error stream. The
// platform, the USB world and the set-up values last from one call to the next, so later lines
// build on earlier ones.
Session::Session()
  : Platform(std::make_unique<VirtualPlatform>()),
    Legacy(std::make_unique<LegacyHost>(*Platform)),
    Out(&std::cout),
    Err(&std::cerr)
{
}

Session::~Session()
{
  // The hook is cleared first so that nothing done while the world is destroyed can raise an SMI
  // through it. The world goes while the platform and the legacy host, which its Wait callback
  // uses, still exist.
  Platform->HcSmi = nullptr;
  World.reset();
}

UsbWorld &Session::Usb()
{
  if (World == nullptr) {
    World = std::make_unique<UsbWorld>(*Platform, UsbWorldOptions{Controllers});
    World->SetPseudoPeriod(TickMicroseconds);
    World->Wait = [this](uint64_t Microseconds) { PassTime(Microseconds); };
    // The controllers' legacy-support SMI is the USB-legacy SMI of the
    // policy's second device path.
    VirtualPlatform &Vp = *Platform;
    Platform->HcSmi = [&Vp] {
      if (Vp.Policy.HcSmiSource() != nullptr) {
        Vp.Smm.RaiseUsbLegacySmi(Vp.Policy.HcSmiSource(), PlatformDevicePathLength);
      }
    };
  }
  return *World;
}

void Session::SetStreams(std::ostream &NewOut, std::ostream &NewErr)
{
  Out = &NewOut;
  Err = &NewErr;
}

void Session::SetTrace(bool On)
{
  TextTrace = On;
  ConnectTracer();
}

void Session::Listen(Listener Each)
{
  Listeners.push_back(std::move(Each));
  ConnectTracer();
}

// The platform builds no trace event for nobody.
void Session::ConnectTracer()
{
  if (!TextTrace && Listeners.empty()) {
    Platform->Tracer = nullptr;
    return;
  }
  // The hook reads TextTrace, Out and Listeners when an event arrives, so new streams or further
  // listeners take effect without a new hook.
  Platform->Tracer = [this](const TraceEvent &Event) {
    // One clock reading serves the text line and the listeners, so they agree on the time of an
    // event.
    const uint64_t Now = Platform->Time.Now();
    if (TextTrace) {
      const std::string Line = TraceLine(Event, Now);
      // Some events have no text form; they print nothing but still reach the listeners.
      if (!Line.empty()) {
        *Out << Line << "\n";
      }
    }
    for (const Listener &Each : Listeners) {
      Each(Now, Event);
    }
  };
}

void Session::PassTime(uint64_t Microseconds)
{
  if (Passing) {
    Passing(Microseconds);
  } else {
    Legacy->Wait(Microseconds);
  }
}

uint64_t Session::VirtualMicroseconds() const
{
  return Platform->Time.Now();
}

uint64_t Session::RamAddress(uint64_t Offset) const
{
  return Platform->RamAddress(Offset);
}

uint64_t Session::SmramAddress(uint64_t Offset) const
{
  return Platform->SmramBase() + Offset;
}

void Session::AttachSiblings()
{
  Platform->SwService.Attach(Platform->Smm);
  Usb().LoadSiblings();
}

void Session::Note(const std::string &Line)
{
  *Out << Line << "\n";
}

void Session::NoteResult(const std::string &Line)
{
  *Out << ResultPrefix << Line << "\n";
}

int Session::Run(std::istream &Script, const std::string &Name)
{
  return ReadAndPlay(Script, Name, 0);
}

int Session::RunLine(const std::string &Text, const std::string &Name, unsigned Number)
{
  std::istringstream Script(Text);
  return ReadAndPlay(Script, Name, Number);
}

int Session::ReadAndPlay(std::istream &Script, const std::string &Name, unsigned Number)
{
  unsigned FailedLine = 0;
  std::vector<ScriptLine> Lines;
  try {
    Lines = ReadScript(Script, FailedLine);
  } catch (const UsageError &Error) {
    *Err << Name << ":" << (Number != 0 ? Number : FailedLine) << ": " << Error.what() << "\n";
    return ExitUsageError;
  }
  for (ScriptLine &Line : Lines) {
    Line.Number = Number != 0 ? Number : Line.Number;
    if (!Line.Words.empty() && FindCommand(Line.Words[0].Text) == nullptr) {
      *Err << Name << ":" << Line.Number << ": unknown command '" << Spell(Line.Words[0]) << "' ("
           << DidYouMean(Line.Words[0].Text, CommandNames()) << "usbsmm-sim --help lists the commands)\n";
      return ExitUsageError;
    }
  }
  return Play(Lines, Name);
}

int Session::RunText(const std::string &Text, const std::string &Name)
{
  std::istringstream Script(Text);
  return Run(Script, Name);
}

int Session::Play(const std::vector<ScriptLine> &Lines, const std::string &Name)
{
  for (const ScriptLine &Line : Lines) {
    if (Line.Words.empty()) {
      continue;
    }
    try {
      // The first line that fails ends the script. The two scenario errors have handlers of their
      // own; the general one also names the command, since its message comes from elsewhere.
      Execute(Line);
    } catch (const ExpectationFailed &Failure) {
      // Flushed first so that earlier result lines appear before the message when both streams go
      // to one terminal.
      Out->flush();
      *Err << Name << ":" << Line.Number << ": " << Failure.what() << "\n";
      return ExitExpectationFailed;
    } catch (const UsageError &Error) {
      Out->flush();
      *Err << Name << ":" << Line.Number << ": " << Error.what() << "\n";
      return ExitUsageError;
    } catch (const std::exception &Error) {
      // The platform refused something the scenario asked for; report it
      // like any other line that cannot be carried out.
      Out->flush();
      *Err << Name << ":" << Line.Number << ": " << Spell(Line.Words[0]) << ": " << Error.what() << "\n";
      return ExitUsageError;
    }
  }
  Out->flush();
  return ExitPassed;
}

void Session::Execute(const ScriptLine &Line)
{
  const Command &Entry = *FindCommand(Line.Words[0].Text);
  if (Line.Expects && !Entry.GivesValue) {
    throw UsageError(std::string(Entry.Name) + " gives no value to expect");
  }
  if (Entry.BeforeLoadOnly && Loaded) {
    throw UsageError(std::string(Entry.Name) + ": platform set-up belongs before 'load'");
  }
  const Arguments Args(Entry.Name, std::vector<Token>(Line.Words.begin() + 1, Line.Words.end()));
  const Value Found = Entry.Run(*this, Args);
  // A processor with interrupts on takes a deliverable interrupt at once,
  // whatever the command changed (a mask, an in-service bit).
  Legacy->TakePendingInterrupts();
  if (!Entry.PrintsItself) {
    const std::string Printed = Found.Print();
    *Out << ResultPrefix << SpellAll(Line.Words) << (Found.What() == Value::Kind::None ? "" : " -> " + Printed) << "\n";
  }
  FailOnStrayAccess();
  FailOnHandlerViolation();
  if (Line.Expects && !Found.Holds(Line.Expected)) {
    throw ExpectationFailed("expected " + SpellAll(Line.Expected) + ", got " + Found.Print());
  }
}

namespace {

// A fault the platform records as it happens (a stray access, a handler
// status the SMM core refuses) fails the command during which the first
// new one came. Faults counts from the platform's last reset or restore.
template <typename Fault, typename Describe>
void FailOnNewFault(const std::vector<Fault> &Faults, size_t &Reported, std::ostream &Out, Describe Text)
{
  if (Faults.size() < Reported) {
    Reported = 0; // the platform was reset or restored meanwhile
  }
  if (Faults.size() == Reported) {
    return;
  }
  const size_t More = Faults.size() - Reported - 1;
  const std::string Message = Text(Faults[Reported]) + (More == 0 ? "" : " (and " + std::to_string(More) + " more)");
  Reported = Faults.size();
  Out.flush();
  throw ExpectationFailed(Message);
}

} // namespace

void Session::FailOnStrayAccess()
{
  FailOnNewFault(Platform->StrayAccesses(), ReportedStrays, *Out,
                 [](const StrayAccess &Stray) { return DescribeStrayAccess(Stray); });
}

void Session::FailOnHandlerViolation()
{
  FailOnNewFault(Platform->Smm.HandlerViolations(), ReportedViolations, *Out,
                 [](const HandlerViolation &Violation) { return DescribeHandlerViolation(Violation); });
}

} // namespace vp::scenario
