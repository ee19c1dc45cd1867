// SPDX-License-Identifier: BSD-2-Clause-Patent
// Writes a SignalTrace as a Value Change Dump (IEEE 1364) with a 1 ns
// timescale. Signals wider than one bit are vectors ("reg 8"), or, for
// readers that take one-bit channels only, one wire per bit ("name[7]" ...
// "name[0]").
#pragma once

#include <iosfwd>
#include <string>

#include "Recording/SignalTrace.h"

namespace vp::recording {

enum class VcdLayout {
  Vectors,
  Bits
};

// Comment is put in the header's $comment section (what the values mean).
void WriteVcd(std::ostream &Out, const SignalTrace &Trace, VcdLayout Layout, const std::string &Comment);

} // namespace vp::recording
