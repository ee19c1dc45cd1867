// SPDX-License-Identifier: BSD-2-Clause-Patent
// Small platform ports: system control port A (0x92, A20 gate in bit 1),
// the reset control register (0xCF9: bit 2 going 0 to 1 resets), and the
// debug serial port at 0x3F8 that collects assertion text line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vp {

class SystemControlPortA {
public:
  uint8_t Value = 0x00;
  bool A20() const { return (Value & 0x02) != 0; }
};

class ResetControl {
public:
  void Write(uint8_t NewValue);
  uint8_t Value = 0x00;
  unsigned Resets = 0;
  bool HardReset = false; // bit 1 at the last reset
};

class DebugSerial {
public:
  static constexpr uint16_t Base = 0x3F8;
  bool Claims(uint16_t Port) const { return Port >= Base && Port < Base + 8; }
  uint8_t Read(uint16_t Port) const;
  void Write(uint16_t Port, uint8_t Value);

  std::vector<std::string> Lines; // complete lines
  std::string Partial;
  // Line control (base + 3). With its bit 7 (divisor latch access) set, the
  // first two ports are the baud-rate divisor, not the data port: a 16550
  // driver's set-up writes the divisor there.
  uint8_t LineControl = 0x00;
};

} // namespace vp
