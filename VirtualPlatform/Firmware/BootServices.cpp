// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "BootServices.h"

#include "Firmware/SmmBootProtocols.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// Builds the system table handed to the module and answers its protocol lookups. A lookup enters
// through the function pointer in the boot-services table, reaches the current platform's
// BootServices object and is logged and numbered there. Only then do the injected failure, the
// availability flag and the installed protocols decide the answer, in that order.
constexpr UINT64 BootServicesSignature = 0x56524553544F4F42ULL;    // "BOOTSERV"
constexpr UINT64 SystemTableSignature = 0x5453595320494249ULL;     // "IBI SYST"
constexpr UINT64 RuntimeServicesSignature = 0x56524553544E5552ULL; // "RUNTSERV"
constexpr UINT64 DxeServicesSignature = 0x565245535F455844ULL;     // "DXE_SERV"

constexpr EFI_GUID HobListGuid = {0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID DxeServicesTableGuid = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};

// The table entry has no object argument, so the call finds its object through the current
// platform. The second argument, the registration key, is ignored.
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
  // The tables hold pointers to members of this same object; a copy would still point into the
  // original.
  System.BootServices = &Table;
  RuntimeServices.Signature = RuntimeServicesSignature;
  RuntimeServices.HeaderSize = sizeof RuntimeServices;
  DxeServices.Signature = DxeServicesSignature;
  DxeServices.HeaderSize = sizeof DxeServices;
  System.RuntimeServices = &RuntimeServices;
  Configuration[0] = EFI_CONFIGURATION_TABLE{HobListGuid, &HobListEnd};
  Configuration[1] = EFI_CONFIGURATION_TABLE{DxeServicesTableGuid, &DxeServices};
  // Must equal the number of Configuration entries filled above, since readers walk the array by
  // this count.
  System.NumberOfTableEntries = 2;
  System.ConfigurationTable = Configuration;
}

EFI_STATUS BootServices::LocateProtocol(const EFI_GUID *Protocol, void **Interface)
{
  // Calls rejected here are neither recorded nor numbered, so they do not shift FailOnlyLookup.
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  VirtualPlatform &Vp = VirtualPlatform::Current();
  const bool Policy = SameGuid(*Protocol, gUsbPlatformPolicyProtocolGuid);
  const bool Setup = SameGuid(*Protocol, gSetupQueryProtocolGuid);
  const bool SmmBase = SameGuid(*Protocol, gVpSmmBase2ProtocolGuid);
  const bool SmmAccess = SameGuid(*Protocol, gVpSmmAccess2ProtocolGuid);
  // clang-format off
  Record(Policy ? "locate policy" : Setup ? "locate setup" : SmmBase ? "locate smm-base" : SmmAccess ? "locate smm-access"
                                                                                                    : "locate other");
  // clang-format on
  const bool FailThisOne = FailOnlyLookup >= 0 && LookupRequests == static_cast<unsigned>(FailOnlyLookup);
  // Counted after the comparison, so numbering starts at 0: with FailOnlyLookup = 1 the first call
  // compares 0 and passes, the second compares 1 and fails.
  ++LookupRequests;
  // An injected failure returns before the availability check and so never adds a violation.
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
  // Unlike the policy and setup protocols, these two have no Present switch.
  if (SmmBase || SmmAccess) {
    *Interface = SmmBase ? static_cast<void *>(&SmmCore.Base2) : static_cast<void *>(&SmmCore.Access2);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

} // namespace vp
