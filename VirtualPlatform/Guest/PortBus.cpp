// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/PortBus.h"

#include "AccessWidth.h"

#include <stdexcept>

namespace vp::guest {

// Routes each access by its first port alone: Decode looks in the table Claim fills, then tries
// the PM ports.
void PortBus::Claim(uint16_t FirstPort, unsigned Count, PortDevice &Device)
{
  // The sum is wider than 16 bits: 0xFFFF with Count 1 passes, with Count 2 throws before any
  // entry changes.
  if (Count == 0 || FirstPort + Count > Devices.size()) {
    throw std::invalid_argument("a device's ports must lie within 0-0xffff");
  }
  for (unsigned i = 0; i < Count; ++i) {
    Devices[FirstPort + i] = &Device;
  }
}

PortDevice *PortBus::Decode(uint16_t Port)
{
  if (Devices[Port] != nullptr) {
    return Devices[Port];
  }
  // Asked on each access because the PM base can move.
  return Pm.ClaimsPmPort(Port) ? &Pm : nullptr;
}

uint32_t PortBus::In(uint16_t Port, unsigned Width)
{
  if (PortDevice *Device = Decode(Port)) {
    return Device->In(Port, Width);
  }
  ++UnclaimedReads;
  ++Unclaimed[Port];
  return AllOnes(Width);
}

void PortBus::Out(uint16_t Port, unsigned Width, uint32_t Value)
{
  if (PortDevice *Device = Decode(Port)) {
    Device->Out(Port, Width, Value);
    return;
  }
  ++UnclaimedWrites;
  ++Unclaimed[Port];
}

} // namespace vp::guest
