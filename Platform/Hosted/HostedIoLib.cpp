// SPDX-License-Identifier: BSD-2-Clause-Patent
// Port and memory-mapped I/O of the hosted build: every access goes to the
// virtual platform, which counts it. A memory-mapped access names the
// module's code that made it (the return address), so that a stray one
// can be told.
#include "Platform/IoLib.h"
#include "VirtualPlatform.h"

namespace {

vp::VirtualPlatform &Vp() { return vp::VirtualPlatform::Current(); }

// Taken in each function itself: its own return address is in the caller.
#define MODULE_CALLER() reinterpret_cast<uint64_t>(__builtin_return_address(0))

} // namespace

extern "C" {

UINT8 EFIAPI IoRead8(UINTN Port)
{
  ++Vp().Seam.PortReads;
  // The port is cut to 16 bits, so 0x10060 reaches port 0x60.
  return static_cast<UINT8>(Vp().IoRead(static_cast<uint16_t>(Port), 1));
}

UINT16 EFIAPI IoRead16(UINTN Port)
{
  ++Vp().Seam.PortReads;
  return static_cast<UINT16>(Vp().IoRead(static_cast<uint16_t>(Port), 2));
}

UINT32 EFIAPI IoRead32(UINTN Port)
{
  ++Vp().Seam.PortReads;
  return Vp().IoRead(static_cast<uint16_t>(Port), 4);
}

UINT8 EFIAPI IoWrite8(UINTN Port, UINT8 Value)
{
  ++Vp().Seam.PortWrites;
  Vp().IoWrite(static_cast<uint16_t>(Port), 1, Value);
  // The caller gets back the value it passed in; nothing is read back from the port.
  return Value;
}

UINT16 EFIAPI IoWrite16(UINTN Port, UINT16 Value)
{
  ++Vp().Seam.PortWrites;
  Vp().IoWrite(static_cast<uint16_t>(Port), 2, Value);
  return Value;
}

UINT32 EFIAPI IoWrite32(UINTN Port, UINT32 Value)
{
  ++Vp().Seam.PortWrites;
  Vp().IoWrite(static_cast<uint16_t>(Port), 4, Value);
  return Value;
}

UINT8 EFIAPI MmioRead8(UINTN Address)
{
  ++Vp().Seam.MmioReads;
  return static_cast<UINT8>(Vp().ModuleMmio({.Address = Address, .Width = 1, .Write = false, .Caller = MODULE_CALLER()}));
}

UINT16 EFIAPI MmioRead16(UINTN Address)
{
  ++Vp().Seam.MmioReads;
  return static_cast<UINT16>(Vp().ModuleMmio({.Address = Address, .Width = 2, .Write = false, .Caller = MODULE_CALLER()}));
}

UINT32 EFIAPI MmioRead32(UINTN Address)
{
  ++Vp().Seam.MmioReads;
  return Vp().ModuleMmio({.Address = Address, .Width = 4, .Write = false, .Caller = MODULE_CALLER()});
}

UINT8 EFIAPI MmioWrite8(UINTN Address, UINT8 Value)
{
  ++Vp().Seam.MmioWrites;
  Vp().ModuleMmio({.Address = Address, .Width = 1, .Write = true, .Value = Value, .Caller = MODULE_CALLER()});
  return Value;
}

UINT16 EFIAPI MmioWrite16(UINTN Address, UINT16 Value)
{
  ++Vp().Seam.MmioWrites;
  Vp().ModuleMmio({.Address = Address, .Width = 2, .Write = true, .Value = Value, .Caller = MODULE_CALLER()});
  return Value;
}

UINT32 EFIAPI MmioWrite32(UINTN Address, UINT32 Value)
{
  ++Vp().Seam.MmioWrites;
  Vp().ModuleMmio({.Address = Address, .Width = 4, .Write = true, .Value = Value, .Caller = MODULE_CALLER()});
  return Value;
}

} // extern "C"
