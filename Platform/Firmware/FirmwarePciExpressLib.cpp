// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  PCI configuration through the platform's ECAM window. Its base and size
  are build settings of the board (USBSMM_PCIE_BASE and USBSMM_PCIE_SIZE,
  from the CMake cache variables of the same names), because the module has
  no way to discover them in SMM.
**/
#include "Platform/IoLib.h"
#include "Platform/PciExpressLib.h"
#include "Platform/PciExpressWindow.h"

namespace {

constexpr UINTN PciExpressBase = USBSMM_PCIE_BASE;

// The window offset of a register runs up to bus 255; a base that is not on
// a bus boundary would put bus 0 somewhere else.
static_assert ((PciExpressBase & 0xFFFFF) == 0, "the ECAM base lies on a 1 MiB boundary");

constexpr UINT64 PciExpressSize = USBSMM_PCIE_SIZE;

static_assert ((PciExpressSize != 0) && ((PciExpressSize & 0xFFFFF) == 0) && (PciExpressSize <= 0x10000000),
               "the ECAM window holds 1 to 256 buses of 1 MiB");

} // namespace

extern "C" {

UINT8
EFIAPI
PciExpressRead8 (UINTN Address)
{
  return MmioRead8 (PciExpressBase + Address);
}

UINT16
EFIAPI
PciExpressRead16 (UINTN Address)
{
  return MmioRead16 (PciExpressBase + Address);
}

UINT32
EFIAPI
PciExpressRead32 (UINTN Address)
{
  return MmioRead32 (PciExpressBase + Address);
}

UINT8
EFIAPI
PciExpressWrite8 (UINTN Address, UINT8 Value)
{
  return MmioWrite8 (PciExpressBase + Address, Value);
}

UINT16
EFIAPI
PciExpressWrite16 (UINTN Address, UINT16 Value)
{
  return MmioWrite16 (PciExpressBase + Address, Value);
}

UINT32
EFIAPI
PciExpressWrite32 (UINTN Address, UINT32 Value)
{
  return MmioWrite32 (PciExpressBase + Address, Value);
}

UINT64
EFIAPI
PlatformPciExpressBase (VOID)
{
  return PciExpressBase;
}

UINT64
EFIAPI
PlatformPciExpressSize (VOID)
{
  return PciExpressSize;
}

} // extern "C"
