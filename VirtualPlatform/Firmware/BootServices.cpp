// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "BootServices.h"

#include "Firmware/SmmBootProtocols.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

constexpr UINT64 BootServicesSignature = 0x56524553544F4F42ULL;   // "BOOTSERV"
constexpr UINT64 SystemTableSignature = 0x5453595320494249ULL;    // "IBI SYST"

EFI_STATUS EFIAPI LocateProtocolThunk(EFI_GUID *Protocol, VOID *, VOID **Interface)
{
  return VirtualPlatform::Current().Boot.LocateProtocol(Protocol, Interface);
}

} // namespace

BootServices::BootServices()
{
  Table.Hdr.Signature = BootServicesSignature;
  Table.Hdr.HeaderSize = sizeof Table;
  Table.LocateProtocol = LocateProtocolThunk;
  System.Hdr.Signature = SystemTableSignature;
  System.Hdr.HeaderSize = sizeof System;
  System.BootServices = &Table;
}

EFI_STATUS BootServices::LocateProtocol(const EFI_GUID *Protocol, void **Interface)
{
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  VirtualPlatform &Vp = VirtualPlatform::Current();
  const bool Policy = SameGuid(*Protocol, gUsbPlatformPolicyProtocolGuid);
  const bool Setup = SameGuid(*Protocol, gSetupQueryProtocolGuid);
  const bool SmmBase = SameGuid(*Protocol, gVpSmmBase2ProtocolGuid);
  const bool SmmAccess = SameGuid(*Protocol, gVpSmmAccess2ProtocolGuid);
  Record(Policy ? "locate policy" : Setup ? "locate setup" : SmmBase ? "locate smm-base" : SmmAccess ? "locate smm-access"
                                                                                                    : "locate other");
  const bool FailThisOne = FailOnlyLookup >= 0 && LookupRequests == static_cast<unsigned>(FailOnlyLookup);
  ++LookupRequests;
  if (FailThisOne) {
    return EFI_NOT_FOUND;
  }
  if (!Available) {
    ++Violations;
    return EFI_NOT_FOUND;
  }
  if (Policy && Vp.Policy.Present) {
    *Interface = &Vp.Policy.Protocol;
    return EFI_SUCCESS;
  }
  if (Setup && Vp.Setup.Present) {
    *Interface = &Vp.Setup.Protocol;
    return EFI_SUCCESS;
  }
  if (SmmBase || SmmAccess) {
    *Interface = SmmBase ? static_cast<void *>(&SmmCore.Base2) : static_cast<void *>(&SmmCore.Access2);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

} // namespace vp
