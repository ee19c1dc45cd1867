// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The port-trap SMI: find the processor whose access was trapped, learn the
  kind of access from the PCH, and serve it through that processor's saved
  AL. Every trapped access is serviced completely within its SMI.

  Caution: KbcTrapEntry takes every byte a legacy host writes to port 0x60
  or 0x64, in any order; every value 0x00-0xFF must leave the controller in
  a defined state. The saved I/O records are the platform's and are trusted
  where they exist; a platform whose save state keeps none is served
  through the processor the SMM core runs on.
**/
#include "Chipset/Pch.h"
#include "Kbc.h"
#include "Platform/DebugLib.h"
#include "Platform/ServicesTables.h"
#include "RepeatTimer.h"
#include "SaveStateAccess.h"

KBC_CONTROLLER_STATE  gKbc;

namespace {

constexpr UINT16  KbcDataPort   = 0x60;
constexpr UINT16  KbcStatusPort = 0x64;

// The controller's interrupt outputs are its output-buffer-full flag gated
// by the command byte's enable of the side that loaded the byte. The enable
// bits have the values of the lines in the PCH's register, which shows one
// line at a time.
inline UINT8
IrqLines ()
{
  static_assert (((UINT8)KbcCmdByteIrq1Enable == (UINT8)PchKbcIrq1) && ((UINT8)KbcCmdByteIrq12Enable == (UINT8)PchKbcIrq12),
                 "an enable bit is its line's value");
  const UINT8 Status = gKbc.KbcStatus;

  if ((Status & KbcStatusOutputFull) == 0) {
    return PchKbcIrqNone;
  }
  return (UINT8)(gKbc.KbcCommandByte & (((Status & KbcStatusAuxData) != 0) ? KbcCmdByteIrq12Enable : KbcCmdByteIrq1Enable));
}

// Remembered only while the port is known, so that a write that may not
// reach the register (the PM base not yet had) is made again next time.
inline VOID
DriveIrq (UINT8 Lines)
{
  if (gPchBaseCache.PchKbcIrqPort != 0) {
    gKbc.KbcIrqDriven = Lines;
  }
  PchKbcIrqGeneration (Lines);
}

// The one place the lines are derived (KbcUpdateIrq). A byte that replaces
// an unread one on the same side (a reply ahead of a data byte, a loop-back)
// leaves the line up: the host sees no second interrupt for one read.
// Inline: every byte loaded comes here.
inline VOID
UpdateIrq ()
{
  const UINT8 Lines = IrqLines ();

  if (Lines != gKbc.KbcIrqDriven) {
    DriveIrq (Lines);
  }
}

BOOLEAN
ShowsKbcAccess (EFI_SMM_CPU_PROTOCOL *SmmCpu, UINTN CpuIndex)
{
  EFI_SMM_SAVE_STATE_IO_INFO IoInfo = {};
  EFI_STATUS Status = SmmCpu->ReadSaveState (SmmCpu, sizeof (IoInfo), EFI_SMM_SAVE_STATE_REGISTER_IO, CpuIndex, &IoInfo);

  return !EFI_ERROR (Status) && ((IoInfo.IoPort == KbcDataPort) || (IoInfo.IoPort == KbcStatusPort));
}

} // namespace

EFI_STATUS
EFIAPI
KbcTrapEntry (
  IN EFI_HANDLE  /* DispatchHandle */,
  IN CONST VOID  * /* Context */,
  IN OUT VOID    * /* CommBuffer */,
  IN OUT UINTN   * /* CommBufferSize */
  )
{
  KbcFindTrappingCpu ();
  KbcDispatchTrap ();
  return EFI_SUCCESS;
}

// Only the port is looked at: direction and data come from the PCH's trap
// kind and the saved RAX. The processor that trapped last time is tried
// first, as legacy software mostly stays on one processor; then the others
// in order. With no processor showing 0x60/0x64 (a save state that keeps no
// I/O record, or a read that fails) the trap is served through the
// processor the SMM core says is executing; only when that names no
// processor either does the previous index stay.
VOID
KbcFindTrappingCpu ()
{
  EFI_SMM_CPU_PROTOCOL *SmmCpu = gSaveState.SmmCpu;

  if ((SmmCpu == NULL) || (gSmst == NULL)) {
    return;
  }
  UINTN Last = gSaveState.CurrentCpuIndex;
  if ((Last < gSmst->NumberOfCpus) && ShowsKbcAccess (SmmCpu, Last)) {
    return;
  }
  for (UINTN CpuIndex = 0; CpuIndex < gSmst->NumberOfCpus; CpuIndex++) {
    if ((CpuIndex != Last) && ShowsKbcAccess (SmmCpu, CpuIndex)) {
      gSaveState.CurrentCpuIndex = CpuIndex;
      return;
    }
  }
  if (gSmst->CurrentlyExecutingCpu < gSmst->NumberOfCpus) {
    gSaveState.CurrentCpuIndex = gSmst->CurrentlyExecutingCpu;
  }
}

VOID
KbcDispatchTrap ()
{
  UINT8 Kind = 0;

  PchGetKbcTrapKind (&Kind);
  switch (Kind) {
    case KbcTrapStatusRead:
      // A host polling the status port gets a paced byte as soon as it is
      // due; while none waits for its time, nothing but the status is read.
      // Without a repeat timer to come back, a byte held back is tried at
      // every status read.
      if ((gKbc.KbcDataPaced != 0) || ((gRepeatTimer.RepeatTimerHc == NULL) && KbcByteHeldBack ())) {
        KbcRetryHeldBack ();
        KbcEnsureDelivery ();
      }
      SaveStateWriteAl (gKbc.KbcStatus);
      return;
    case KbcTrapCommandWrite:
      gKbc.KbcInputByte = SaveStateReadAl ();
      gKbc.KbcStatus   |= KbcStatusLastWasCmd;
      KbcDispatchCommand ();
      break;
    case KbcTrapDataRead:
      SaveStateWriteAl (gKbc.KbcOutputByte);
      gKbc.KbcStatus &= (UINT8)~KbcStatusOutputFull;
      // Written whatever was driven last: a host's read has always taken its
      // interrupt back, also one the register held from elsewhere.
      DriveIrq (PchKbcIrqNone);
      KbcRefillAfterRead ();
      break;
    case KbcTrapDataWrite:
      gKbc.KbcInputByte = SaveStateReadAl ();
      gKbc.KbcStatus   &= (UINT8)~KbcStatusLastWasCmd;
      KbcDispatchData ();
      break;
    default:
      return;
  }
  KbcEnsureDelivery ();
}

// The only way a byte reaches the output buffer; the status bits and the
// interrupt follow from which side it came.
VOID
KbcLoadOutputBuffer (
  IN UINT8    Byte,
  IN BOOLEAN  FromAux
  )
{
  gKbc.KbcStatus    |= KbcStatusNotInhibited | KbcStatusOutputFull;
  gKbc.KbcOutputByte = Byte;
  if (FromAux) {
    gKbc.KbcStatus |= KbcStatusAuxData;
  } else {
    gKbc.KbcStatus &= (UINT8)~KbcStatusAuxData;
  }
  UpdateIrq ();
}

VOID
KbcUpdateIrq ()
{
  UpdateIrq ();
}

VOID
KbcLowerIrq ()
{
  DriveIrq (PchKbcIrqNone);
}
