// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/TimeFolding.h"

#include <algorithm>
#include <cmath>

namespace vp::recording {

// Builds a piecewise linear scale from the moments drawn. The constructor sorts them, adds up the
// active time and counts the folds, picks one pixel rate for the gaps that stay, then walks the
// moments again to give each its x. X and Time search the same two parallel arrays, Moments and
// Xs, and interpolate between neighbours, so each undoes the other up to rounding.
TimeFolding::TimeFolding(std::vector<uint64_t> Times, const Options &Given) : Settings(Given), Moments(std::move(Times))
{
  std::sort(Moments.begin(), Moments.end());
  Moments.erase(std::unique(Moments.begin(), Moments.end()), Moments.end());
  // Xs gets its first entry whatever the input, and Time reads the first and last moment, so there
  // has to be one.
  if (Moments.empty()) {
    Moments.push_back(0);
  }
  uint64_t Active = 0;
  unsigned Folds = 0;
  for (size_t Index = 1; Index < Moments.size(); ++Index) {
    const uint64_t Gap = Moments[Index] - Moments[Index - 1];
    Gap > Settings.FoldAboveMicroseconds ? ++Folds : Active += Gap;
  }
  // The folds take half the width at most (down to 2 px each), the activity
  // the rest.
  FoldPixels = Folds == 0 ? Settings.FoldPixels
                          : std::max(std::min(Settings.FoldPixels, Settings.TargetPixels / 2 / Folds), 2.0);
  // By default 10 folds take 120 of the 1700 px and leave 1580; 100 folds shrink to 8.5 px each
  // and leave 850. The quarter is the floor once folds are down to 2 px: 700 of them would leave
  // 300, so 425 is used.
  const double Room = std::max(Settings.TargetPixels - Folds * FoldPixels, Settings.TargetPixels / 4);
  Scale = Active == 0 ? Settings.MaxPixelsPerMicrosecond : Room / static_cast<double>(Active);
  Scale = std::clamp(Scale, Settings.MinPixelsPerMicrosecond, Settings.MaxPixelsPerMicrosecond);
  double At = 0;
  Xs.push_back(0);
  for (size_t Index = 1; Index < Moments.size(); ++Index) {
    const uint64_t Gap = Moments[Index] - Moments[Index - 1];
    if (Gap > Settings.FoldAboveMicroseconds) {
      Folded.push_back({Moments[Index - 1], Moments[Index], At});
      At += FoldPixels;
    } else {
      At += static_cast<double>(Gap) * Scale;
    }
    Xs.push_back(At);
  }
  Total = At;
}

double TimeFolding::X(uint64_t Microseconds) const
{
  const auto After = std::upper_bound(Moments.begin(), Moments.end(), Microseconds);
  if (After == Moments.begin()) {
    return 0;
  }
  const size_t Index = static_cast<size_t>(After - Moments.begin()) - 1;
  // A time at or past the last moment gets the right edge; below, Index + 1 is therefore a valid
  // moment, and a later one, as the moments are distinct.
  if (After == Moments.end()) {
    return Xs.back();
  }
  // Between two moments: in proportion, across a fold as across any gap.
  const double Share = static_cast<double>(Microseconds - Moments[Index]) / static_cast<double>(Moments[Index + 1] - Moments[Index]);
  return Xs[Index] + Share * (Xs[Index + 1] - Xs[Index]);
}

uint64_t TimeFolding::Time(double At) const
{
  const auto After = std::upper_bound(Xs.begin(), Xs.end(), At);
  if (After == Xs.begin()) {
    return Moments.front();
  }
  if (After == Xs.end()) {
    return Moments.back();
  }
  const size_t Index = static_cast<size_t>(After - Xs.begin()) - 1;
  // The search puts At at or after Xs[Index] and before Xs[Index + 1], so the divisor is above
  // zero.
  const double Share = (At - Xs[Index]) / (Xs[Index + 1] - Xs[Index]);
  return Moments[Index] + static_cast<uint64_t>(std::llround(Share * static_cast<double>(Moments[Index + 1] - Moments[Index])));
}

} // namespace vp::recording
