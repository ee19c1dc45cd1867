// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated controller's interrupt rule, checked against what the PCH
// drives: a waiting byte whose side's interrupt the command byte enables has
// that IRQ raised; an empty output buffer has neither raised.
#pragma once

#include <string>

#include "Kbc.h"
#include "VirtualPlatform.h"

// Empty when the rule holds, else what is wrong.
inline std::string KbcIrqInvariantBroken(const vp::VirtualPlatform &Vp)
{
  const bool Full = (gKbc.KbcStatus & KbcStatusOutputFull) != 0;
  const bool Aux = (gKbc.KbcStatus & KbcStatusAuxData) != 0;
  const unsigned Driven = Vp.DrivenIrq();
  const std::string DrivenName = Driven == 0 ? "no IRQ" : "IRQ" + std::to_string(Driven);
  if (!Full) {
    return Driven == 0 ? "" : "output buffer empty but " + DrivenName + " raised";
  }
  const uint8_t Enable = Aux ? KbcCmdByteIrq12Enable : KbcCmdByteIrq1Enable;
  const unsigned Expected = Aux ? 12 : 1;
  if ((gKbc.KbcCommandByte & Enable) != 0 && Driven != Expected) {
    return "a byte waits with IRQ" + std::to_string(Expected) + " enabled but " + DrivenName + " is driven";
  }
  return "";
}
