// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a legacy keyboard handler that runs the controller untranslated makes
// of the keyboard's own set-2 codes: F0 marks the next code as a break, E0
// and E1 prefix as in set 1. Each key is turned into its set-1 make or break
// code and handed to a set-1 decoder, which keeps the shift and lock state
// and the text; so the two decoders give the same text for the same keys.
#pragma once

#include <cstdint>

#include "LegacyHost/Set1Decoder.h"

namespace vp {

class Set2Decoder {
public:
  void Feed(uint8_t Code, Set1Decoder &Text);
  void Clear() { *this = Set2Decoder{}; }

private:
  bool Released = false; // F0 came before this code
};

} // namespace vp
