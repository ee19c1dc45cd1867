// How --trace shows one event of the virtual platform: indented, with the
// virtual time and the kind of event in columns, so that the events of a
// command stand out above its result line.
#pragma once

#include <cstdint>
#include <string>

#include "VirtualPlatform.h"

namespace vp::scenario {

// "  [     1.234 ms] port  in 0x60 -> 0x55"
std::string TraceLine(TraceKind Kind, uint64_t Microseconds, const std::string &Text);

} // namespace vp::scenario
