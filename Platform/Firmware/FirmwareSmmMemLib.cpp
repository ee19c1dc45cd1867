// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The SMRAM buffer check of the firmware build. The SMRAM map is read once,
  at load time, into a fixed table that lives in SMRAM with the image; an SMI
  caller can neither reach it nor make it grow. Until the map is read, and
  whenever it could not be read whole, every buffer counts as SMRAM: the
  check fails closed.
**/
#include "FirmwareSeam.h"
#include "Platform/Common/SmramRanges.h"
#include "Platform/ServicesTables.h"
#include "Platform/SmmMemLib.h"
#include "UsbSmmUefi/SmmAccess.h"

namespace {

// Platforms report a handful of ranges (TSEG, the legacy A/B segment, a few
// reserved pieces); a map larger than this fails the load rather than
// being cut short.
constexpr UINTN  SmramRangeCapacity = 16;

struct FIRMWARE_SMRAM_MAP {
  EFI_SMRAM_DESCRIPTOR    Ranges[SmramRangeCapacity];
  UINTN                   Count;
  BOOLEAN                 Valid;
  UINT64                  MaximumAddress;   // the highest address the processor can form
};

FIRMWARE_SMRAM_MAP  mSmramMap;
EFI_GUID            mSmmAccess2ProtocolGuid = EFI_SMM_ACCESS2_PROTOCOL_GUID;

constexpr UINT32  CpuidMaxExtendedLeaf = 0x80000000;
constexpr UINT32  CpuidAddressSizes    = 0x80000008;   // EAX bits 7-0: physical address bits
constexpr UINT8   DefaultAddressBits   = 36;           // a processor that does not say

UINT32
CpuidEax (
  IN UINT32  Leaf
  )
{
  UINT32 Eax, Ebx, Ecx, Edx;

  __asm__ volatile("cpuid"
                   : "=a"(Eax), "=b"(Ebx), "=c"(Ecx), "=d"(Edx)
                   : "a"(Leaf), "c"(0));
  return Eax;
}

// The processor's physical address width, as it reports it.
UINT64
ProcessorMaximumAddress (
  VOID
  )
{
  UINT8 Bits = DefaultAddressBits;

  if (CpuidEax (CpuidMaxExtendedLeaf) >= CpuidAddressSizes) {
    Bits = (UINT8)(CpuidEax (CpuidAddressSizes) & 0xFF);
  }
  return SmramMaximumAddress (Bits);
}

} // namespace

EFI_STATUS
FirmwareSmramMapRead (
  VOID
  )
{
  EFI_SMM_ACCESS2_PROTOCOL  *SmmAccess = NULL;
  UINTN                     MapSize    = sizeof (mSmramMap.Ranges);
  EFI_STATUS                Status;

  mSmramMap.Valid          = FALSE;
  mSmramMap.Count          = 0;
  mSmramMap.MaximumAddress = ProcessorMaximumAddress ();
  Status          = gBS->LocateProtocol (&mSmmAccess2ProtocolGuid, NULL, (VOID **)&SmmAccess);
  if (EFI_ERROR (Status) || SmmAccess == NULL) {
    FirmwareDebugMessage ("UsbSmmCore: no EFI_SMM_ACCESS2_PROTOCOL, not loaded\n");
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  Status = SmmAccess->GetCapabilities (SmmAccess, &MapSize, mSmramMap.Ranges);
  if (Status == EFI_BUFFER_TOO_SMALL || (!EFI_ERROR (Status) && MapSize > sizeof (mSmramMap.Ranges))) {
    FirmwareDebugMessage ("UsbSmmCore: SMRAM map larger than 16 ranges, not loaded\n");
    return EFI_BUFFER_TOO_SMALL;
  }
  if (EFI_ERROR (Status)) {
    FirmwareDebugMessage ("UsbSmmCore: SMRAM map unreadable, not loaded\n");
    return Status;
  }
  if (MapSize < sizeof (EFI_SMRAM_DESCRIPTOR)) {
    FirmwareDebugMessage ("UsbSmmCore: SMRAM map empty, not loaded\n");
    return EFI_NOT_FOUND;
  }
  mSmramMap.Count = MapSize / sizeof (EFI_SMRAM_DESCRIPTOR);
  mSmramMap.Valid = TRUE;
  return EFI_SUCCESS;
}

extern "C"
BOOLEAN
EFIAPI
SmmIsBufferOutsideSmmValid (EFI_PHYSICAL_ADDRESS Buffer, UINT64 Length)
{
  if (!mSmramMap.Valid) {
    return FALSE;
  }
  return SmramRangesExcludeBuffer (mSmramMap.Ranges, mSmramMap.Count, Buffer, Length, mSmramMap.MaximumAddress);
}
