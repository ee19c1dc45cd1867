// SPDX-License-Identifier: BSD-2-Clause-Patent
// A device on the legacy guest's I/O port bus. The guest runner decodes each
// port access the guest makes and hands it to the device that claims the
// port; Width is 1, 2 or 4 bytes. A device keeps its own state only: what it
// needs of time or of the interrupt lines it is given when it is built.
#pragma once

#include <cstdint>

namespace vp::guest {

class PortDevice {
public:
  virtual ~PortDevice() = default;
  virtual uint32_t In(uint16_t Port, unsigned Width) = 0;
  virtual void Out(uint16_t Port, unsigned Width, uint32_t Value) = 0;
};

} // namespace vp::guest
