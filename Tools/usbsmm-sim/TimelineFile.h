// SPDX-License-Identifier: BSD-2-Clause-Patent
// --timeline FILE: records the run's lanes from the start and draws the
// picture when the run ends, whatever its outcome, or when a signal ends
// it (the run up to its last event).
#pragma once

#include <cstdint>
#include <string>

#include "OutputFile.h"
#include "Recording/TimelineRecorder.h"

namespace vp::scenario {
class Session;
}

class TimelineFile {
public:
  // Refuses a path that must not be written (OutputFile), before the run.
  bool Open(const std::string &Path, std::string &Error) { return File.Open(Path, OutputKind::Svg, Error); }
  void Attach(vp::scenario::Session &Session);
  bool Write(const vp::scenario::Session &Session, const std::string &Title, std::string &Error);
  // From the signal's thread, under the recording lock.
  bool WriteSoFar(const std::string &Title, std::string &Error);

private:
  bool WriteUpTo(uint64_t Microseconds, const std::string &Title, std::string &Error);

  OutputFile File;
  vp::recording::TimelineRecorder Timeline;
  uint64_t LastMicroseconds = 0;
};
