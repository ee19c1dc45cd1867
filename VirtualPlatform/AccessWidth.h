// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a read of Width bytes (1, 2 or 4) gives where nothing answers: all
// ones, as an undriven bus reads.
#pragma once

#include <cstdint>

namespace vp {

inline uint32_t AllOnes(unsigned Width)
{
  return Width >= 4 ? 0xFFFFFFFFu : (1u << (8 * Width)) - 1;
}

} // namespace vp
