// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Save-state accessors for the processor named by CurrentCpuIndex.
**/
#include "SaveStateAccess.h"

SAVE_STATE_ACCESS  gSaveState;

namespace {

// Between a stop and the next start no protocol is located, an expected
// state. A failing access is the platform's answer (no processor named, a
// register its save state does not keep) and is handled, not reported: the
// read gives 0, the write is dropped. A failed read leaves Buffer as it
// was: the protocol may have written part of it.
BOOLEAN
ReadRegister (UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, VOID *Buffer)
{
  EFI_SMM_CPU_PROTOCOL *SmmCpu = gSaveState.SmmCpu;

  if (SmmCpu == NULL) {
    return FALSE;
  }
  EFI_STATUS Status = SmmCpu->ReadSaveState (SmmCpu, Width, Register, gSaveState.CurrentCpuIndex, Buffer);
  return !EFI_ERROR (Status);
}

VOID
WriteRegister (UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, CONST VOID *Buffer)
{
  EFI_SMM_CPU_PROTOCOL *SmmCpu = gSaveState.SmmCpu;

  if (SmmCpu == NULL) {
    return;
  }
  SmmCpu->WriteSaveState (SmmCpu, Width, Register, gSaveState.CurrentCpuIndex, Buffer);
}

} // namespace

UINT8
SaveStateReadAl ()
{
  UINT8 Value = 0;
  return ReadRegister (sizeof (Value), EFI_SMM_SAVE_STATE_REGISTER_RAX, &Value) ? Value : 0;
}

VOID
SaveStateWriteAl (UINT8 Value)
{
  WriteRegister (sizeof (Value), EFI_SMM_SAVE_STATE_REGISTER_RAX, &Value);
}

UINT32
SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER Register)
{
  UINT32 Value = 0;
  return ReadRegister (sizeof (Value), Register, &Value) ? Value : 0;
}

VOID
SaveStateWrite16 (UINT16 Value, EFI_SMM_SAVE_STATE_REGISTER Register)
{
  WriteRegister (sizeof (Value), Register, &Value);
}
