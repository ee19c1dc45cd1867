// SPDX-License-Identifier: BSD-2-Clause-Patent
// The bits of the 8042's status register (a read of port 0x64) that the
// virtual platform looks at: the legacy host, the waveform and the timeline
// read the same register the same way.
#pragma once

#include <cstdint>

namespace vp::kbcstatus {

constexpr uint8_t OutputFull = 0x01; // a byte waits in the output buffer
constexpr uint8_t InputFull = 0x02;  // the controller has not taken the last write yet
constexpr uint8_t AuxData = 0x20;    // the byte in the output buffer came from the mouse side

} // namespace vp::kbcstatus
