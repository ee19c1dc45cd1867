// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's own ports as the guest reaches them: 0x60/0x64 (trapped
// into the module), the 8259s, port 0x92, the software-SMI ports, the debug
// serial port and the reset control take the legacy host's path
// (VirtualPlatform::HostIn/HostOut, a byte at a time, a microsecond each);
// the PCH's PM ports, wherever their base lies now, are read and written
// whole as the module does (the PM timer in one doubleword).
#pragma once

#include <cstdint>
#include <vector>

#include "Guest/PortDevice.h"

namespace vp {
class VirtualPlatform;
}

namespace vp::guest {

class PlatformPorts : public PortDevice {
public:
  explicit PlatformPorts(VirtualPlatform &Platform) : Vp(Platform) {}

  // The fixed ports this device stands for (the PM ports move with their base).
  static std::vector<uint16_t> FixedPorts();
  bool ClaimsPmPort(uint16_t Port) const;

  uint32_t In(uint16_t Port, unsigned Width) override;
  void Out(uint16_t Port, unsigned Width, uint32_t Value) override;

private:
  VirtualPlatform &Vp;
};

} // namespace vp::guest
