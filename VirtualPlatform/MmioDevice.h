// SPDX-License-Identifier: BSD-2-Clause-Patent
// A device whose memory decode is not fixed: it answers at an address its
// own registers set (a PCI BAR) and only while it decodes at all (memory
// space enabled). The platform asks such devices after its fixed regions.
#pragma once

#include <cstdint>

namespace vp {

class MmioDevice {
public:
  virtual ~MmioDevice() = default;
  virtual bool Decodes(uint64_t Address) const = 0;
  virtual uint32_t ReadMmio(uint64_t Address, unsigned Width) = 0;
  virtual void WriteMmio(uint64_t Address, unsigned Width, uint32_t Value) = 0;
};

} // namespace vp
