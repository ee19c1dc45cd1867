// SPDX-License-Identifier: BSD-2-Clause-Patent
// Boot services as the module sees them during its entry point: a system
// table whose boot-services table serves LocateProtocol for the platform
// firmware's two protocols. Boot services are gone once the entry point
// has returned; a call after that is a violation and finds nothing.
#pragma once

#include <string>
#include <vector>

#include "Firmware/SmmBootProtocols.h"
#include "UsbSmmUefi/Uefi.h"

namespace vp {

class BootServices {
public:
  BootServices();
  BootServices(const BootServices &) = delete;
  BootServices &operator=(const BootServices &) = delete;

  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, void **Interface);

  // The calls into boot services and the firmware protocols, in order:
  // "locate policy", "locate setup", "locate other", "policy configuration",
  // "policy controllers", "setup NAME".
  void Record(const std::string &Call) { Calls.push_back(Call); }
  std::vector<std::string> Calls;

  bool Available = false;  // true only while the entry point runs
  unsigned Violations = 0; // LocateProtocol calls while not available
  int FailOnlyLookup = -1; // injected: only the LocateProtocol call with this number (from 0) finds nothing
  unsigned LookupRequests = 0;

  // The SMM core's own protocols for a driver's load (an image's seam
  // reads them; the hosted seam has its tables set directly).
  SmmBootProtocols SmmCore;

  EFI_BOOT_SERVICES Table = {};
  EFI_SYSTEM_TABLE System = {};

  // What a PI firmware's system table carries besides boot services and
  // what library code of a driver built with EDK II looks up at load: the
  // runtime-services table, the HOB list (here just its end: the platform
  // hands over no HOB) and the DXE services table. The module calls none of
  // them, so each is its table header alone.
  EFI_TABLE_HEADER RuntimeServices = {};
  EFI_TABLE_HEADER DxeServices = {};
  struct {
    UINT16 HobType;
    UINT16 HobLength;
    UINT32 Reserved;
  } HobListEnd = {0xFFFF, 8, 0};
  EFI_CONFIGURATION_TABLE Configuration[2] = {};
};

} // namespace vp
