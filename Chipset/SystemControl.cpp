// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Every access of the module to port 0x92 and the reset control register.
**/
#include "Chipset/SystemControl.h"
#include "Platform/IoLib.h"

namespace {

enum : UINT16 {
  SystemControlPortA = 0x92,
  ResetControlPort   = 0xCF9,
};

enum : UINT8 {
  PortAA20Gate     = 0x02,
  ResetControlHard = 0x02,   // full reset rather than a CPU-only one
  ResetControlGo   = 0x04,   // 0 to 1 starts the reset
};

} // namespace

VOID
SystemControlSetA20 (
  IN BOOLEAN  Enabled
  )
{
  UINT8 PortA = IoRead8 (SystemControlPortA);

  PortA = (UINT8)((PortA & ~PortAA20Gate) | (Enabled ? PortAA20Gate : 0));
  IoWrite8 (SystemControlPortA, PortA);
}

// Bit 1 selects a hard reset and bit 2 going from 0 to 1 starts it; every
// other bit is written back as it was read.
VOID
SystemControlHardReset (
  VOID
  )
{
  UINT8 Value = (UINT8)((IoRead8 (ResetControlPort) & ~ResetControlGo) | ResetControlHard);

  IoWrite8 (ResetControlPort, Value);
  IoWrite8 (ResetControlPort, (UINT8)(Value | ResetControlHard | ResetControlGo));
}
