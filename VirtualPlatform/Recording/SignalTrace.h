// SPDX-License-Identifier: BSD-2-Clause-Patent
// Named signals and their changes over time, as a waveform holds them.
// Virtual time runs in whole microseconds and an SMI takes none of it, so
// the changes are kept in nanoseconds: each step of the recording lands at
// least 1 ns after the one before, which keeps the order of events that
// share a microsecond and leaves a pulse (an SMI, a strobe) visible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vp::recording {

class SignalTrace {
public:
  struct Signal {
    std::string Scope; // "usbsmm", "usbsmm.usb"
    std::string Name;
    unsigned Width;
  };
  struct Change {
    uint64_t Nanoseconds;
    unsigned Signal;
    uint32_t Value;
  };

  unsigned Add(std::string Scope, std::string Name, unsigned Width);
  // Starts the next step at virtual time Microseconds (or 1 ns after the
  // last step if that is later); a pulse of the last step ends here.
  void Step(uint64_t Microseconds);
  void Set(unsigned Signal, uint32_t Value); // a change, when the value differs
  void Pulse(unsigned Signal);               // 1 for this step only, 0 1 ns later
  // The end of the run, at least 1 ns after the last change.
  void End(uint64_t Microseconds);

  const std::vector<Signal> &Signals() const { return Declared; }
  const std::vector<Change> &Changes() const { return Recorded; }
  uint64_t EndNanoseconds() const { return Last; }

private:
  void MoveTo(uint64_t Nanoseconds);

  std::vector<Signal> Declared;
  std::vector<uint32_t> Values;
  std::vector<Change> Recorded;
  std::vector<unsigned> Pulsing;
  uint64_t Last = 0;
  bool Started = false;
};

} // namespace vp::recording
