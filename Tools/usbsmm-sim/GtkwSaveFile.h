// SPDX-License-Identifier: BSD-2-Clause-Patent
// The GTKWave save file written beside a --vcd dump (run.vcd -> run.gtkw):
// the signals in their groups and the whole run in view, so that
// `gtkwave run.vcd run.gtkw` opens ready to read rather than on the first
// nanoseconds of an empty pane.
#pragma once

#include <string>

#include "OutputFile.h"
#include "Recording/WaveformProbe.h"

class GtkwSaveFile {
public:
  // run.vcd -> run.gtkw; another name gets ".gtkw" added.
  static std::string PathFor(const std::string &DumpPath);

  // Refuses a path that must not be written (OutputFile). A dump that goes
  // to a device or a pipe gets no save file: there is nothing beside it.
  // Nor is a save file replaced that this tool did not write: once GTKWave
  // has saved the user's own layout there, it stays.
  bool Open(const std::string &DumpPath, std::string &Error);
  // True without writing anything when not opened.
  bool Write(const vp::recording::WaveformProbe &Probe, std::string &Error);

private:
  std::string Dump;
  OutputFile File;
};
