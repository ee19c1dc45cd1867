// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbsmm-sim's command line: the options, their checks and the usage text.
#pragma once

#include <iosfwd>
#include <string>

#include "Recording/VcdFormat.h"

struct Options {
  bool Trace = false;
  std::string Path; // the scenario; "-" reads standard input
  bool HavePath = false;
  std::string VcdPath;
  std::string VcdOption; // --vcd or --vcd-bits, for messages
  vp::recording::VcdLayout VcdLayout = vp::recording::VcdLayout::Vectors;
  std::string TimelinePath;
  std::string ImagePath;
  bool Interactive = false;
  bool NoIoRecords = false;
  std::string Guest; // --guest: seabios, seabios-mouse or a program file
};

// Reads the arguments into Given. The result is -1 when the run goes on,
// else the exit status: --help, --version and --keys print and end the
// process with 0; a usage error has printed its message.
int ParseCommandLine(int argc, char **argv, Options &Given);

// "usbsmm-sim: MESSAGE" on standard error; the usage-error exit status.
int Fail(const std::string &Message);
