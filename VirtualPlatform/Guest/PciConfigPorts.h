// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration mechanism 1 with an empty bus: the address register at
// 0xCF8 (a doubleword access) reads back what was written; the data window
// 0xCFC-0xCFF reads all ones, as where no device answers, and drops writes.
// A byte at 0xCF9 is the reset control register, not this.
#pragma once

#include <cstdint>

#include "Guest/PortDevice.h"

namespace vp::guest {

class PciConfigPorts : public PortDevice {
public:
  static constexpr uint16_t AddressPort = 0xCF8;
  static constexpr uint16_t DataPort = 0xCFC;

  uint32_t In(uint16_t Port, unsigned Width) override;
  void Out(uint16_t Port, unsigned Width, uint32_t Value) override;

  uint32_t Address = 0;
};

} // namespace vp::guest
