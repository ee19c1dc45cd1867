// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated 8042's registers and queue depths as a logic analyser would
// probe them, read from the module's state without side effects. The one
// place where the recorders (waveform, timeline) look at module state.
#pragma once

#include <array>
#include <cstdint>

namespace vp::recording {

struct KbcSignals {
  uint8_t Status = 0;
  uint8_t CommandByte = 0;
  uint8_t OutputByte = 0;
  std::array<uint8_t, 4> QueueDepths = {}; // kbd-data, kbd-reply, aux-data, aux-reply
};

KbcSignals SampleKbcSignals();

} // namespace vp::recording
