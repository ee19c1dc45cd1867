// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SmmBootProtocols.h"

#include <cstring>

#include "VirtualPlatform.h"

namespace vp {

// Fills the SMM base and SMM access protocol tables with functions that answer from the current
// virtual platform: its SMM system table and its SMRAM map.
EFI_GUID gVpSmmBase2ProtocolGuid = EFI_SMM_BASE2_PROTOCOL_GUID;
EFI_GUID gVpSmmAccess2ProtocolGuid = EFI_SMM_ACCESS2_PROTOCOL_GUID;

namespace {

EFI_STATUS EFIAPI InSmm(CONST EFI_SMM_BASE2_PROTOCOL *, BOOLEAN *InSmram)
{
  if (InSmram == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *InSmram = TRUE; // drivers load in SMM
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSmstLocation(CONST EFI_SMM_BASE2_PROTOCOL *, EFI_SMM_SYSTEM_TABLE2 **Smst)
{
  if (Smst == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Smst = &VirtualPlatform::Current().Smst;
  return EFI_SUCCESS;
}

// SMRAM stays open and unlocked while drivers load; nothing here changes it.
EFI_STATUS EFIAPI Unchanged(EFI_SMM_ACCESS2_PROTOCOL *)
{
  return EFI_SUCCESS;
}

// Usually called twice: a null map or a short size gets the needed byte count back, and the second
// call gets the descriptors.
EFI_STATUS EFIAPI GetCapabilities(CONST EFI_SMM_ACCESS2_PROTOCOL *, UINTN *SmramMapSize, EFI_SMRAM_DESCRIPTOR *SmramMap)
{
  if (SmramMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto Map = VirtualPlatform::Current().SmramMap();
  // Counts bytes, not descriptors. It relies on SmramMap returning a fixed-size array, whose
  // elements lie inside the object.
  const UINTN Needed = sizeof Map;
  if (*SmramMapSize < Needed || SmramMap == nullptr) {
    *SmramMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(SmramMap, Map.data(), Needed);
  *SmramMapSize = Needed;
  return EFI_SUCCESS;
}

} // namespace

SmmBootProtocols::SmmBootProtocols()
{
  Base2.InSmm = InSmm;
  Base2.GetSmstLocation = GetSmstLocation;
  Access2.Open = Unchanged;
  Access2.Close = Unchanged;
  Access2.Lock = Unchanged;
  Access2.GetCapabilities = GetCapabilities;
  // Stays TRUE for good, as Open, Close and Lock share a function that changes nothing.
  Access2.OpenState = TRUE;
}

} // namespace vp
