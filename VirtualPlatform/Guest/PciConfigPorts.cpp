// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/PciConfigPorts.h"

#include "AccessWidth.h"

namespace vp::guest {

// Holds one latch that Out fills and In returns, for doubleword accesses only.
uint32_t PciConfigPorts::In(uint16_t Port, unsigned Width)
{
  if (Port == AddressPort && Width == 4) {
    return Address;
  }
  return AllOnes(Width);
}

void PciConfigPorts::Out(uint16_t Port, unsigned Width, uint32_t Value)
{
  if (Port == AddressPort && Width == 4) {
    // Writing 0xFFFFFFFF leaves 0x80FFFFFC, so the masked bits read back as zero.
    Address = Value & 0x80FFFFFC; // enable, bus, device, function, register
  }
}

} // namespace vp::guest
