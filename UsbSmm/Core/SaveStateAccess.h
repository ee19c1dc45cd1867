// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Access to the saved registers of the processor that raised the SMI being
  serviced, through EFI_SMM_CPU_PROTOCOL.
**/
#ifndef SAVE_STATE_ACCESS_H_
#define SAVE_STATE_ACCESS_H_

#include "UsbSmmUefi/Uefi.h"

struct SAVE_STATE_ACCESS {
  // Processor the accessors address. 100 names no processor, so accesses
  // fail until a trap or a software SMI has named one.
  UINTN                   CurrentCpuIndex = 100;
  // Located at every start of legacy emulation, NULL after every stop.
  EFI_SMM_CPU_PROTOCOL    *SmmCpu         = NULL;
};

extern SAVE_STATE_ACCESS  gSaveState;

// Without a save-state protocol, or when the access fails, reads give 0 and
// writes are dropped.
UINT8  SaveStateReadAl ();
VOID   SaveStateWriteAl (UINT8 Value);
UINT32 SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER Register);
VOID   SaveStateWrite16 (UINT16 Value, EFI_SMM_SAVE_STATE_REGISTER Register);

#endif // SAVE_STATE_ACCESS_H_
