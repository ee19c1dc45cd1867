// SPDX-License-Identifier: BSD-2-Clause-Patent
// How a sibling driver finds USB_SMM_CORE_PROTOCOL when it is loaded.
#pragma once

#include "UsbSmmCoreProtocol.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp {

inline EFI_STATUS LocateCoreProtocol(VirtualPlatform &Vp, USB_SMM_CORE_PROTOCOL *&Core)
{
  void *Interface = nullptr;
  const EFI_STATUS Status = Vp.Smm.LocateProtocol(&gUsbSmmCoreProtocolGuid, &Interface);
  Core = EFI_ERROR(Status) ? nullptr : static_cast<USB_SMM_CORE_PROTOCOL *>(Interface);
  return Status;
}

} // namespace vp
