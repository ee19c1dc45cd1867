// SPDX-License-Identifier: BSD-2-Clause-Patent
// The timeline's horizontal scale: virtual time to pixels, with every idle
// gap longer than a threshold folded to a narrow band, so that a run of
// seconds with a few bursts of activity fits one screen and each burst
// keeps a readable scale.
#pragma once

#include <cstdint>
#include <vector>

namespace vp::recording {

class TimeFolding {
public:
  struct Options {
    uint64_t FoldAboveMicroseconds = 500;  // idle gaps longer than this are folded
    double FoldPixels = 12;                // width of a folded gap, narrower when the folds
                                           // would take more than half the target
    double TargetPixels = 1700;            // the width the activity is spread over
    double MaxPixelsPerMicrosecond = 4;    // a lone short burst is not stretched further
    double MinPixelsPerMicrosecond = 0.02; // a dense run grows wider than the target instead
  };
  struct Fold {
    uint64_t From;
    uint64_t To;
    double X; // left edge of its band
  };

  // Times: every moment something is drawn at (any order, repeats allowed).
  TimeFolding(std::vector<uint64_t> Times, const Options &Given);
  double X(uint64_t Microseconds) const;
  // The inverse of X: the time drawn at X (inside a fold, in proportion).
  uint64_t Time(double X) const;
  double Width() const { return Total; }
  double PixelsPerMicrosecond() const { return Scale; }
  double FoldWidth() const { return FoldPixels; }
  const std::vector<Fold> &Folds() const { return Folded; }

private:
  Options Settings;
  std::vector<uint64_t> Moments; // sorted, distinct
  std::vector<double> Xs;        // the x of each moment
  std::vector<Fold> Folded;
  double Scale = 1;
  double FoldPixels = 0;
  double Total = 0;
};

} // namespace vp::recording
