// SPDX-License-Identifier: BSD-2-Clause-Patent
// A scenario session: one virtual platform with the module, the legacy host
// and the USB world, driven line by line. Used by usbsmm-sim, the C API and
// the tests. Output goes to two streams: one result line per command (and
// trace lines) to Out, one "FILE:LINE: message" line per failure to Err. A
// stray access of the module's (into SMRAM, or where nothing decodes)
// fails the command during which it happened, as an expectation that did
// not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Scenario/ScenarioError.h"
#include "Scenario/ScenarioLine.h"
#include "Scenario/ScenarioValue.h"

namespace vp {
struct TraceEvent;
class VirtualPlatform;
class LegacyHost;
class UsbWorld;
}

namespace vp::scenario {

class Session {
public:
  Session();
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  void SetStreams(std::ostream &Out, std::ostream &Err);
  void SetTrace(bool On);
  // Every trace event of the platform from now on, with its virtual time
  // (the waveform and the timeline listen here; --trace is one more).
  using Listener = std::function<void(uint64_t Microseconds, const TraceEvent &Event)>;
  void Listen(Listener Each);
  // Put before every result line (the demo indents them under its story).
  void SetResultPrefix(const std::string &Prefix) { ResultPrefix = Prefix; }
  uint64_t VirtualMicroseconds() const;

  // Plays a script; the result is the exit status (ExitStatus). Lines are
  // all read and split first, so a script that is not text or does not
  // split runs nothing.
  int Run(std::istream &Script, const std::string &Name);
  int RunText(const std::string &Text, const std::string &Name);
  // One line of an interactive session, numbered Number in its messages;
  // the session goes on after it whatever the result.
  int RunLine(const std::string &Text, const std::string &Name, unsigned Number);

  // For the commands.
  VirtualPlatform &Vp() { return *Platform; }
  LegacyHost &Host() { return *Legacy; }
  uint64_t RamAddress(uint64_t Offset) const;
  uint64_t SmramAddress(uint64_t Offset) const;
  void Note(const std::string &Line);       // an output line of its own (echo)
  void NoteResult(const std::string &Line); // a line that belongs to a result (host-init steps)
  // The USB side: controllers, sibling drivers, devices, the OS model. It
  // comes into being at its first use (at `load` at the latest) with the
  // controller count and repeat-timer period of the set-up.
  UsbWorld &Usb();
  bool UsbExists() const { return World != nullptr; }
  unsigned Controllers = 2;
  uint64_t TickMicroseconds = 16000;
  // The sibling drivers load after the core and find its protocol.
  void AttachSiblings();
  bool Loaded = false;
  uint64_t LoadStatus = 0; // what load returned
  // An interactive session: commands add hints a script does not need
  // (a read of an untrapped port says why it gives 0xff).
  bool Interactive = false;

  // How the scenario's time passes (wait, a report on its way to its
  // controller): the legacy host's Wait, unless a driver is set, as a guest
  // runner sets one that runs its guest for the time. An empty driver puts
  // the host's Wait back.
  using TimeDriver = std::function<void(uint64_t Microseconds)>;
  void SetTimeDriver(TimeDriver Driver) { Passing = std::move(Driver); }
  void PassTime(uint64_t Microseconds);
  // What a guest wrote to its debug console (`console`); unset: no guest.
  std::function<const std::string &()> GuestConsole;
  // How much of the console wait-console has already seen.
  size_t ConsoleSeen = 0;

private:
  int Play(const std::vector<ScriptLine> &Lines, const std::string &Name);
  // Reads and checks the whole script before it plays it; Number, when not
  // 0, is the line number its messages give (a line of a session).
  int ReadAndPlay(std::istream &Script, const std::string &Name, unsigned Number);
  void Execute(const ScriptLine &Line);
  // A stray access of the module's (VirtualPlatform::StrayAccesses) since
  // the last one reported fails the command that made it.
  void FailOnStrayAccess();
  size_t ReportedStrays = 0;
  // A handler return the SMM core does not accept (SmmCore::
  // HandlerViolations) fails the command that raised the SMI, as a debug
  // platform would stop in SMM there.
  void FailOnHandlerViolation();
  size_t ReportedViolations = 0;

  std::unique_ptr<VirtualPlatform> Platform;
  std::unique_ptr<LegacyHost> Legacy;
  std::unique_ptr<UsbWorld> World; // after the platform: goes first
  std::ostream *Out;
  std::ostream *Err;
  std::string ResultPrefix;
  bool TextTrace = false;
  std::vector<Listener> Listeners;
  void ConnectTracer();
  TimeDriver Passing;
};

} // namespace vp::scenario
