// SPDX-License-Identifier: BSD-2-Clause-Patent
// --timeline FILE: records the run's lanes from the start and draws the
// picture when the run ends, whatever its outcome.
#pragma once

#include <fstream>
#include <string>

#include "Recording/TimelineRecorder.h"

namespace vp::scenario {
class Session;
}

class TimelineFile {
public:
  // Opens the file at once, so that a path that cannot be written fails
  // before anything runs.
  bool Open(const std::string &Path, std::string &Error);
  void Attach(vp::scenario::Session &Session);
  bool Write(const vp::scenario::Session &Session, const std::string &Title, std::string &Error);

private:
  std::string Path;
  std::ofstream File;
  vp::recording::TimelineRecorder Timeline;
};
