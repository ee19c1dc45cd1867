// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The port 0x60/0x64 traps: enables, and decoding of the trap status.
**/
#include "Chipset/Pch.h"
#include "Platform/DebugLib.h"

namespace {

constexpr UINT8  mTrapKindOfBit[4] = {
  KbcTrapDataRead,      // bit 0: read of port 0x60
  KbcTrapDataWrite,     // bit 1: write of port 0x60
  KbcTrapStatusRead,    // bit 2: read of port 0x64
  KbcTrapCommandWrite,  // bit 3: write of port 0x64
};

} // namespace

EFI_STATUS
PchGetKbcTrapKind (
  IN OUT UINT8  *InterruptType
  )
{
  // Only the module's trap entry calls this, with a local: the check guards
  // its own code.
  ASSERT (InterruptType != 0);

  UINT16 Trap    = PciExpressRead16 (PCH_LPC_ADDRESS (PchLpcKbcTrapRegister));
  UINT8  Pending = (UINT8)(((Trap >> PchTrapStatusShift) & Trap) & PchTrapKindBits);

  // Exactly one trapped access is something we can answer; several at once
  // cannot be told apart, so they are only acknowledged.
  if ((Pending != 0) && ((Pending & (Pending - 1)) == 0) && (InterruptType != NULL)) {
    *InterruptType = mTrapKindOfBit[__builtin_ctz (Pending)];
  }

  PciExpressWrite8 (PCH_LPC_ADDRESS (PchLpcKbcTrapStatusByte), Pending);
  return EFI_SUCCESS;
}

EFI_STATUS
PchEnableKbcTraps ()
{
  UINT16 Trap = PciExpressRead16 (PCH_LPC_ADDRESS (PchLpcKbcTrapRegister));
  PciExpressWrite16 (PCH_LPC_ADDRESS (PchLpcKbcTrapRegister), (UINT16)(Trap | PchTrapEnableMask));
  return EFI_SUCCESS;
}

EFI_STATUS
PchDisableKbcTraps ()
{
  UINT16 Trap = PciExpressRead16 (PCH_LPC_ADDRESS (PchLpcKbcTrapRegister));
  PciExpressWrite16 (PCH_LPC_ADDRESS (PchLpcKbcTrapRegister), (UINT16)(Trap & ~PchTrapEnableMask));
  return EFI_SUCCESS;
}
