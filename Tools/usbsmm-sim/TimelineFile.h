// SPDX-License-Identifier: BSD-2-Clause-Patent
// --timeline FILE: records the run's lanes from the start and draws the
// picture when the run ends, whatever its outcome.
#pragma once

#include <string>

#include "OutputFile.h"
#include "Recording/TimelineRecorder.h"

namespace vp::scenario {
class Session;
}

class TimelineFile {
public:
  bool Open(const std::string &Path, std::string &Error) { return File.Open(Path, Error); }
  void Attach(vp::scenario::Session &Session);
  bool Write(const vp::scenario::Session &Session, const std::string &Title, std::string &Error);

private:
  OutputFile File;
  vp::recording::TimelineRecorder Timeline;
};
