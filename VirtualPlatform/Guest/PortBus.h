// SPDX-License-Identifier: BSD-2-Clause-Patent
// The guest's I/O port decode: each port belongs to the device that claimed
// it last; the PCH's PM ports go to the platform wherever their base lies
// now; a port nobody claims reads all ones and drops writes, counted by
// port for diagnosis.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Guest/PlatformPorts.h"
#include "Guest/PortDevice.h"

namespace vp::guest {

class PortBus {
public:
  explicit PortBus(PlatformPorts &Platform) : Pm(Platform), Devices(0x10000, nullptr) {}

  void Claim(uint16_t FirstPort, unsigned Count, PortDevice &Device);
  uint32_t In(uint16_t Port, unsigned Width);
  void Out(uint16_t Port, unsigned Width, uint32_t Value);

  uint64_t UnclaimedReads = 0;
  uint64_t UnclaimedWrites = 0;
  std::map<uint16_t, uint64_t> Unclaimed;

private:
  PortDevice *Decode(uint16_t Port);
  PlatformPorts &Pm;
  std::vector<PortDevice *> Devices;
};

} // namespace vp::guest
