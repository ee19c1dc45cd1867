// SPDX-License-Identifier: BSD-2-Clause-Patent
// System control port B (0x61): bit 0 gates timer channel 2, bit 1 enables
// the speaker, bits 2 and 3 mask parity and channel checks; it reads back
// those with bit 4 toggling once per 15.085 us refresh period (what BIOS
// delay loops count) and bit 5 showing channel 2's output. Bits 6 and 7
// (parity and channel check) read clear: no memory error occurs here.
#pragma once

#include <cstdint>

#include "Guest/Pit8254.h"
#include "Guest/PortDevice.h"
#include "VirtualTime.h"

namespace vp::guest {

class SystemPortB : public PortDevice {
public:
  static constexpr uint16_t Port = 0x61;
  static constexpr uint64_t RefreshNanoseconds = 15085;

  SystemPortB(const VirtualTime &Clock, Pit8254 &Timer) : Time(Clock), Pit(Timer) {}
  uint32_t In(uint16_t Port, unsigned Width) override;
  void Out(uint16_t Port, unsigned Width, uint32_t Value) override;

private:
  const VirtualTime &Time;
  Pit8254 &Pit;
  uint8_t Control = 0x00; // bits 0-3 as written
};

} // namespace vp::guest
