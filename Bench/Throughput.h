// SPDX-License-Identifier: BSD-2-Clause-Patent
// The virtual platform's own speed, measured with Google Benchmark: trapped
// accesses per second through the C API, typed characters per second, and
// the demo's wall-clock time; the trapped accesses and the demo also on the
// firmware image when the firmware preset has built it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ThroughputFigure {
  std::string Name;
  std::string Unit;
  double Measured = 0;
  double Budget = 0;
  bool AtLeast = true; // the budget is a floor (rates) or a ceiling (times)
};

// Runs the benchmarks (Google Benchmark's command-line options in Args);
// Simulator is the usbsmm-sim binary whose demo is timed.
std::vector<ThroughputFigure> MeasureThroughput(std::vector<char *> Args, const std::string &Simulator);

} // namespace bench
