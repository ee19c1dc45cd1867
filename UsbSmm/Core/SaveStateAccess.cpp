/** @file
  Save-state accessors for the processor named by CurrentCpuIndex.
**/
#include "SaveStateAccess.h"
#include "Platform/DebugLib.h"

SAVE_STATE_ACCESS  gSaveState;

namespace {

VOID
ReadRegister (UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, VOID *Buffer)
{
  EFI_SMM_CPU_PROTOCOL *SmmCpu = gSaveState.SmmCpu;

  if (SmmCpu == NULL) {
    return;
  }
  EFI_STATUS Status = SmmCpu->ReadSaveState (SmmCpu, Width, Register, gSaveState.CurrentCpuIndex, Buffer);
  ASSERT_EFI_ERROR (Status);
}

VOID
WriteRegister (UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, CONST VOID *Buffer)
{
  EFI_SMM_CPU_PROTOCOL *SmmCpu = gSaveState.SmmCpu;

  if (SmmCpu == NULL) {
    return;
  }
  EFI_STATUS Status = SmmCpu->WriteSaveState (SmmCpu, Width, Register, gSaveState.CurrentCpuIndex, Buffer);
  ASSERT_EFI_ERROR (Status);
}

} // namespace

UINT8
SaveStateReadAl ()
{
  UINT8 Value = 0;
  ReadRegister (1, EFI_SMM_SAVE_STATE_REGISTER_RAX, &Value);
  return Value;
}

VOID
SaveStateWriteAl (UINT8 Value)
{
  WriteRegister (1, EFI_SMM_SAVE_STATE_REGISTER_RAX, &Value);
}

UINT32
SaveStateRead32 (EFI_SMM_SAVE_STATE_REGISTER Register)
{
  UINT32 Value = 0;
  ReadRegister (4, Register, &Value);
  return Value;
}

VOID
SaveStateWrite16 (UINT16 Value, EFI_SMM_SAVE_STATE_REGISTER Register)
{
  WriteRegister (2, Register, &Value);
}
