// SPDX-License-Identifier: BSD-2-Clause-Patent
// How --trace shows one event of the virtual platform: indented, with the
// virtual time and the kind of event in columns, so that the events of a
// command stand out above its result line.
#pragma once

#include <cstdint>
#include <string>

#include "TraceEvent.h"

namespace vp::scenario {

// What the event says, without time or column: "in 0x60 -> 0x55",
// "port trap out 0x64", "IRQ1 raised". Empty for the events the text trace
// leaves out (the end of an SMI, a report leaving a device, a character the
// host decoded).
std::string TraceText(const TraceEvent &Event);

// "  [     1.234 ms] port  in 0x60 -> 0x55"; empty where TraceText is.
std::string TraceLine(const TraceEvent &Event, uint64_t Microseconds);

} // namespace vp::scenario
