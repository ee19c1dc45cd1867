// SPDX-License-Identifier: BSD-2-Clause-Patent
// --vcd FILE / --vcd-bits FILE: records the run's signals from the start
// and writes the dump when the run ends, whatever its outcome (the dump of a
// failed expectation is the one worth looking at).
#pragma once

#include <string>

#include "OutputFile.h"
#include "Recording/VcdFormat.h"
#include "Recording/WaveformProbe.h"

namespace vp::scenario {
class Session;
}

class WaveformFile {
public:
  bool Open(const std::string &Path, vp::recording::VcdLayout Layout, std::string &Error);
  void Attach(vp::scenario::Session &Session);
  bool Write(const vp::scenario::Session &Session, std::string &Error);

private:
  vp::recording::VcdLayout Layout = vp::recording::VcdLayout::Vectors;
  OutputFile File;
  vp::recording::WaveformProbe Probe;
};
