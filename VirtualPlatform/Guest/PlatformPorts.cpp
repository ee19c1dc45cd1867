// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/PlatformPorts.h"

#include "SystemPorts.h"
#include "VirtualPlatform.h"

namespace vp::guest {

// Passes guest accesses to the platform by one of two routes, chosen by the first port alone. A PM
// port keeps its full width; any other access is split into bytes, lowest port first. FixedPorts
// lists what can be claimed once, while the PM test is repeated on each access.
std::vector<uint16_t> PlatformPorts::FixedPorts()
{
  std::vector<uint16_t> Ports = {0x20, 0x21, 0x60, 0x64, 0x92, 0xA0, 0xA1, VirtualPlatform::SwSmiCommandPort,
                                 VirtualPlatform::SwSmiDataPort, 0xCF9};
  for (uint16_t Port = DebugSerial::Base; Port < DebugSerial::Base + 8; ++Port) {
    Ports.push_back(Port);
  }
  return Ports;
}

bool PlatformPorts::ClaimsPmPort(uint16_t Port) const
{
  return Vp.Pch.ClaimsPmPort(Port);
}

uint32_t PlatformPorts::In(uint16_t Port, unsigned Width)
{
  if (ClaimsPmPort(Port)) {
    return Vp.IoRead(Port, Width);
  }
  uint32_t Value = 0;
  for (unsigned i = 0; i < Width; ++i) {
    // Byte i fills bits 8i to 8i+7: 0x34 then 0x12 give 0x1234.
    Value |= static_cast<uint32_t>(Vp.HostIn(static_cast<uint16_t>(Port + i))) << (8 * i);
  }
  return Value;
}

void PlatformPorts::Out(uint16_t Port, unsigned Width, uint32_t Value)
{
  if (ClaimsPmPort(Port)) {
    Vp.IoWrite(Port, Width, Value);
    return;
  }
  for (unsigned i = 0; i < Width; ++i) {
    Vp.HostOut(static_cast<uint16_t>(Port + i), static_cast<uint8_t>(Value >> (8 * i)));
  }
}

} // namespace vp::guest
