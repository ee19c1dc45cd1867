// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration through the virtual platform's window, as the firmware
// library reaches it: a memory access at base + address, counted
// as a configuration access rather than as MMIO.
#include "PciSpace.h"
#include "Platform/PciExpressLib.h"
#include "Platform/PciExpressWindow.h"
#include "VirtualPlatform.h"

namespace {

// The hosted seam's own base: the VP's window.
constexpr UINTN PciExpressBase = vp::PciSpace::WindowBase;

uint32_t ConfigRead(UINTN Address, unsigned Width)
{
  vp::VirtualPlatform &Vp = vp::VirtualPlatform::Current();
  ++Vp.Seam.PciReads;
  return Vp.MmioRead(PciExpressBase + Address, Width);
}

template <typename T>
T ConfigWrite(UINTN Address, T Value)
{
  vp::VirtualPlatform &Vp = vp::VirtualPlatform::Current();
  ++Vp.Seam.PciWrites;
  Vp.MmioWrite(PciExpressBase + Address, sizeof(T), Value);
  return Value;
}

} // namespace

extern "C" {

UINT8 EFIAPI PciExpressRead8(UINTN Address) { return static_cast<UINT8>(ConfigRead(Address, 1)); }
UINT16 EFIAPI PciExpressRead16(UINTN Address) { return static_cast<UINT16>(ConfigRead(Address, 2)); }
UINT32 EFIAPI PciExpressRead32(UINTN Address) { return ConfigRead(Address, 4); }
UINT8 EFIAPI PciExpressWrite8(UINTN Address, UINT8 Value) { return ConfigWrite(Address, Value); }
UINT16 EFIAPI PciExpressWrite16(UINTN Address, UINT16 Value) { return ConfigWrite(Address, Value); }
UINT32 EFIAPI PciExpressWrite32(UINTN Address, UINT32 Value) { return ConfigWrite(Address, Value); }
UINT64 EFIAPI PlatformPciExpressBase(VOID) { return vp::PciSpace::WindowBase; }
UINT64 EFIAPI PlatformPciExpressSize(VOID) { return vp::PciSpace::WindowSize; }

} // extern "C"
