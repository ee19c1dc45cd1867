// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Where the PCI Express window lies, in an EDK II build: the platform's own
  PCDs, the ones MdePkg's PciExpressLib reaches configuration space through.
**/
#include "Platform/PciExpressWindow.h"

extern "C" {

UINT64
EFIAPI
PlatformPciExpressBase(VOID)
{
  return PcdGet64(PcdPciExpressBaseAddress);
}

UINT64
EFIAPI
PlatformPciExpressSize(VOID)
{
  return PcdGet64(PcdPciExpressBaseSize);
}

} // extern "C"
