// SPDX-License-Identifier: BSD-2-Clause-Patent
// Ports a legacy guest programs but whose effect no test needs: the DMA
// controllers and their page registers take writes and read all ones,
// without counting as unclaimed; port 0x80 among them keeps the last POST
// code written.
#pragma once

#include <cstdint>

#include "AccessWidth.h"
#include "Guest/PortDevice.h"

namespace vp::guest {

class IgnoredPorts : public PortDevice {
public:
  static constexpr uint16_t PostCodePort = 0x80;

  uint32_t In(uint16_t Port, unsigned Width) override
  {
    if (Port == PostCodePort && Width == 1) {
      return PostCode;
    }
    return AllOnes(Width);
  }
  void Out(uint16_t Port, unsigned, uint32_t Value) override
  {
    if (Port == PostCodePort) {
      PostCode = static_cast<uint8_t>(Value);
    }
  }

  uint8_t PostCode = 0;
};

} // namespace vp::guest
