// SPDX-License-Identifier: BSD-2-Clause-Patent
// Draws a TimelineRecorder's lanes as one self-contained SVG document: time
// left to right with folded idle gaps, a lane per signal group, a tooltip
// (<title>) on every mark. No scripts, fonts or files from outside.
#pragma once

#include <iosfwd>
#include <string>

#include "Recording/TimelineRecorder.h"

namespace vp::recording {

void WriteTimelineSvg(std::ostream &Out, const TimelineRecorder &Timeline, const std::string &Title);

} // namespace vp::recording
