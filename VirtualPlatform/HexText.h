// SPDX-License-Identifier: BSD-2-Clause-Patent
// A number as the platform's messages write it: 0x and lower-case hex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vp {

inline std::string HexText(uint64_t Value)
{
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

} // namespace vp
