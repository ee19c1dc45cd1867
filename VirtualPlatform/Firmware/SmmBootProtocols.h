// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two boot-services protocols through which the PI SMM core serves an
// SMM driver's load: EFI_SMM_BASE2_PROTOCOL (where the SMM system table is)
// and EFI_SMM_ACCESS2_PROTOCOL (where SMRAM lies). The firmware seam of the
// image reads both before the module's entry point runs.
#pragma once

#include "UsbSmmUefi/SmmAccess.h"
#include "UsbSmmUefi/SmmBase.h"

namespace vp {

class SmmBootProtocols {
public:
  SmmBootProtocols();
  SmmBootProtocols(const SmmBootProtocols &) = delete;
  SmmBootProtocols &operator=(const SmmBootProtocols &) = delete;

  EFI_SMM_BASE2_PROTOCOL Base2 = {};
  EFI_SMM_ACCESS2_PROTOCOL Access2 = {};
};

extern EFI_GUID gVpSmmBase2ProtocolGuid;
extern EFI_GUID gVpSmmAccess2ProtocolGuid;

} // namespace vp
