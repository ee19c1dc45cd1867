// SPDX-License-Identifier: BSD-2-Clause-Patent
// The debug console at 0x402 and 0xE9: every byte written is kept. A read
// gives 0xE9, which firmware takes as the sign that the console is there.
#pragma once

#include <cstdint>
#include <string>

#include "Guest/PortDevice.h"

namespace vp::guest {

class DebugConsole : public PortDevice {
public:
  static constexpr uint16_t FirmwarePort = 0x402;
  static constexpr uint16_t BochsPort = 0xE9;
  static constexpr uint8_t Presence = 0xE9;

  uint32_t In(uint16_t, unsigned) override { return Presence; }
  void Out(uint16_t, unsigned Width, uint32_t Value) override
  {
    for (unsigned i = 0; i < Width; ++i) {
      Text.push_back(static_cast<char>(Value >> (8 * i)));
    }
  }

  std::string Text;
};

} // namespace vp::guest
