// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/SystemPortB.h"

namespace vp::guest {

uint32_t SystemPortB::In(uint16_t, unsigned)
{
  // With Now() at 16, 16000 / 15085 is 1, so bit 4 reads set; at 31 the quotient is 2 and it reads
  // clear.
  const bool Refresh = ((Time.Now() * 1000 / RefreshNanoseconds) & 1) != 0;
  return Control | (Refresh ? 0x10 : 0) | (Pit.Output(2) ? 0x20 : 0);
}

void SystemPortB::Out(uint16_t, unsigned, uint32_t Value)
{
  Control = static_cast<uint8_t>(Value & 0x0F);
  Pit.SetGate(2, (Control & 0x01) != 0);
}

} // namespace vp::guest
