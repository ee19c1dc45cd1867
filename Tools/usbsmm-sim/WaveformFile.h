// SPDX-License-Identifier: BSD-2-Clause-Patent
// --vcd FILE / --vcd-bits FILE: records the run's signals from the start
// and writes the dump when the run ends, whatever its outcome (the dump of a
// failed expectation is the one worth looking at), or when a signal ends
// it (the run up to its last event); the GTKWave save file beside it after
// it.
#pragma once

#include <cstdint>
#include <string>

#include "GtkwSaveFile.h"
#include "OutputFile.h"
#include "Recording/KbcSignals.h"
#include "Recording/VcdFormat.h"
#include "Recording/WaveformProbe.h"

namespace vp::scenario {
class Session;
}

class WaveformFile {
public:
  // Refuses a path that must not be written (OutputFile), before the run.
  bool Open(const std::string &Path, vp::recording::VcdLayout Layout, std::string &Error);
  void Attach(vp::scenario::Session &Session);
  // At the run's end: the dump up to the session's time.
  bool Write(const vp::scenario::Session &Session, std::string &Error);
  // From the signal's thread, under the recording lock: up to the last
  // event recorded, as the platform stood then.
  bool WriteSoFar(std::string &Error);

private:
  bool WriteUpTo(uint64_t Microseconds, const vp::recording::KbcSignals &Kbc, std::string &Error);

  vp::recording::VcdLayout Layout = vp::recording::VcdLayout::Vectors;
  OutputFile File;
  GtkwSaveFile SaveFile; // beside a --vcd dump, for GTKWave
  vp::recording::WaveformProbe Probe;
  uint64_t LastMicroseconds = 0;
  vp::recording::KbcSignals LastKbc;
};
