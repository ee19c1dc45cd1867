// SPDX-License-Identifier: BSD-2-Clause-Patent
// Stand-in for the sibling driver that serves software SMI 0x25: it fills
// SwSmiCallback of the installed core protocol, records every call and
// answers with a value the test chooses.
#pragma once

#include <cstdint>
#include <vector>

#include "UsbSmmCoreProtocol.h"

namespace vp {

class SmmCore;

class SwSmiSibling {
public:
  struct Call {
    uint8_t Function;
    uint64_t Ebp;
    uint64_t Edi;
    uint16_t AxHigh;
    uint16_t Bx;
    uint16_t Cx;
  };

  // Locates USB_SMM_CORE_PROTOCOL in the SMM database and fills its
  // SwSmiCallback; false when the module has not installed it.
  bool Attach(SmmCore &Smm);

  uint16_t Answer = 1;
  std::vector<Call> Calls;

  static UINT16 EFIAPI Callback(UINT8 Function, UINTN Ebp, UINTN Edi, UINT16 AxHigh, UINT16 Bx, UINT16 Cx);
};

} // namespace vp
