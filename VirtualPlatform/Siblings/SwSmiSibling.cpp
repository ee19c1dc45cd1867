// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SwSmiSibling.h"

#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp {

// Attach puts the static Callback into the installed core protocol; as that function pointer
// carries no object, Callback records its calls in the current platform's SwService and answers
// from there, whichever object attached it.
bool SwSmiSibling::Attach(SmmCore &Smm)
{
  void *Interface = nullptr;
  if (Smm.LocateProtocol(&gUsbSmmCoreProtocolGuid, &Interface) != EFI_SUCCESS || Interface == nullptr) {
    return false;
  }
  static_cast<USB_SMM_CORE_PROTOCOL *>(Interface)->SwSmiCallback = Callback;
  return true;
}

UINT16 EFIAPI SwSmiSibling::Callback(UINT8 Function, UINTN Ebp, UINTN Edi, UINT16 AxHigh, UINT16 Bx, UINT16 Cx)
{
  SwSmiSibling &Self = VirtualPlatform::Current().SwService;
  Self.Calls.push_back({Function, Ebp, Edi, AxHigh, Bx, Cx});
  return Self.Answer;
}

} // namespace vp
