/** @file
  Interrupt generation for the emulated controller, the I/O trap's data
  register, and the USB3 hand-off hook.
**/
#include "Chipset/Pch.h"
#include "Platform/DebugLib.h"
#include "Platform/IoLib.h"

namespace {

// The port is worked out at the first raise or lower that finds the PM
// base, not at every one: these run on every byte the host reads.
EFI_STATUS
WriteKbcIrqGeneration (UINT8 Value)
{
  UINT32 Port = gPchBaseCache.PchKbcIrqPort;

  if (Port == 0) {
    UINT32      PmBase = 0;
    EFI_STATUS  Status = PchGetBase (&PmBase, PchBaseTypePmAcpi);

    ASSERT_EFI_ERROR (Status);
    if (EFI_ERROR (Status)) {
      return EFI_SUCCESS;
    }
    Port = PmBase + PchPmKbcIrqGeneration;
    gPchBaseCache.PchKbcIrqPort = Port;
  }
  IoWrite8 (Port, Value);
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS
PchRaiseIrq1 ()
{
  return WriteKbcIrqGeneration (PchKbcIrq1);
}

EFI_STATUS
PchRaiseIrq12 ()
{
  return WriteKbcIrqGeneration (PchKbcIrq12);
}

EFI_STATUS
PchLowerKbcIrq ()
{
  return WriteKbcIrqGeneration (PchKbcIrqNone);
}

EFI_STATUS
PchReadTrappedWriteData (
  OUT UINT32  *Data
  )
{
  UINT32      Rcba   = 0;
  EFI_STATUS  Status = PchGetBase (&Rcba, PchBaseTypeRcba);

  ASSERT_EFI_ERROR (Status);
  *Data = EFI_ERROR (Status) ? 0 : MmioRead32 (Rcba + PchRcbaTrappedWriteData);
  return EFI_SUCCESS;
}

// Nothing to hand over on this PCH: its USB3 ports need no firmware step.
EFI_STATUS
PchUsb3HandoffHook ()
{
  return EFI_SUCCESS;
}
