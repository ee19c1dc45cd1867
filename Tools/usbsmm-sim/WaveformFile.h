// SPDX-License-Identifier: BSD-2-Clause-Patent
// --vcd FILE / --vcd-bits FILE: records the run's signals from the start
// and writes the dump when the run ends, whatever its outcome (the dump of a
// failed expectation is the one worth looking at).
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "Recording/VcdFormat.h"
#include "Recording/WaveformProbe.h"

namespace vp::scenario {
class Session;
}

class WaveformFile {
public:
  // Opens the file at once, so that a path that cannot be written fails
  // before anything runs; Error says why when Open returns false.
  bool Open(const std::string &Path, vp::recording::VcdLayout Layout, std::string &Error);
  void Attach(vp::scenario::Session &Session);
  // Writes the dump; false (and Error) when the file could not take it.
  bool Write(const vp::scenario::Session &Session, std::string &Error);

private:
  std::string Path;
  vp::recording::VcdLayout Layout = vp::recording::VcdLayout::Vectors;
  std::ofstream File;
  vp::recording::WaveformProbe Probe;
};
