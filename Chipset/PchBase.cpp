// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Base addresses of the PCH, cached once they read non-zero. A base the
  platform has not programmed is answered EFI_DEVICE_ERROR, and each caller
  then leaves the hardware behind it alone.
**/
#include "Chipset/Pch.h"
#include "Platform/DebugLib.h"

PCH_BASE_CACHE  gPchBaseCache;

namespace {

// A zero register is read again at the next call, so a base that the
// platform programs late is still picked up.
UINT32
CachedBase (UINT32 &Cache, UINTN Register)
{
  if (Cache == 0) {
    Cache = PciExpressRead32 (PCH_LPC_ADDRESS (Register)) & ~1U;
  }
  return Cache;
}

} // namespace

EFI_STATUS
PchGetBase (
  OUT UINT32     *Data32,
  IN PCH_BASE_TYPE  PchBaseType
  )
{
  // Only the module's own code calls this, with a local and a type it names:
  // the check guards that code. The expression is also the assertion's text,
  // spelt as the platform's own.
  // clang-format off
  ASSERT ((Data32 != ((void *) 0)) && (PchBaseType < PchBaseMax));
  // clang-format on
  if (Data32 == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  UINT32 &PchRcba       = gPchBaseCache.PchRcba;
  UINT32 &PchGpioBase   = gPchBaseCache.PchGpioBase;
  UINT32 &PchPmAcpiBase = gPchBaseCache.PchPmAcpiBase;

  switch (PchBaseType) {
    case PchBaseTypeRcba:
      *Data32 = CachedBase (PchRcba, PchLpcRcbaRegister);
      break;
    case PchBaseTypeGpio:
      *Data32 = CachedBase (PchGpioBase, PchLpcGpioBaseRegister);
      break;
    case PchBaseTypePmAcpi:
      *Data32 = CachedBase (PchPmAcpiBase, PchLpcPmAcpiBaseRegister);
      break;
    default:
      *Data32 = 0;
      return EFI_UNSUPPORTED;
  }

  return (*Data32 != 0) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

BOOLEAN
PchRegistersOverlap (
  IN UINT64  Base,
  IN UINT64  Size
  )
{
  UINT64 Rcba = CachedBase (gPchBaseCache.PchRcba, PchLpcRcbaRegister);

  if (Rcba == 0) {
    return FALSE;
  }
  return (Base < Rcba + PchRcbaSize) && (Rcba < Base + Size);
}

EFI_STATUS
PchCachePmPort (
  IN OUT UINT32  *Cache,
  IN     UINT32  Offset
  )
{
  UINT32      PmBase = 0;
  EFI_STATUS  Status = EFI_SUCCESS;

  if (*Cache == 0) {
    Status = PchGetBase (&PmBase, PchBaseTypePmAcpi);
    if (EFI_ERROR (Status)) {
      return EFI_DEVICE_ERROR;
    }
    *Cache = PmBase + Offset;
  }
  return EFI_SUCCESS;
}
