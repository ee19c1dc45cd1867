// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Start and stop of legacy emulation. There is no state variable: every
  start and stop runs all its steps, whatever came before. Neither touches
  the emulated controller's registers or its queues; a start announces a
  byte still waiting in its output buffer again.
**/
#include "Chipset/Pch.h"
#include "Kbc.h"
#include "LegacyKeyboardMouse.h"
#include "Platform/ServicesTables.h"
#include "RepeatTimer.h"
#include "SaveStateAccess.h"
#include "UsbSmmCore.h"
#include "UsbSmmGuids.h"

LEGACY_LIFECYCLE_STATE  gLegacyLifecycle;

// Which protocols exist is the platform's choice: one that is missing is
// answered NULL, and each caller goes on without it.
VOID *
LocateSmmProtocol (
  IN EFI_GUID  *Protocol
  )
{
  VOID       *Interface = NULL;
  EFI_STATUS Status     = gSmst->SmmLocateProtocol (Protocol, NULL, &Interface);

  return EFI_ERROR (Status) ? NULL : Interface;
}

namespace {

// The host-controller SMI handler could not be registered (a lookup or a
// registration failed): nothing
// would acknowledge the controllers' SMIs, and an enabled source that
// nobody services fires forever. The controllers just started are given up
// as a full stop gives them up; the next start tries again.
VOID
GiveUpUnservicedControllers (
  VOID
  )
{
  UINT64 Started[UsbSmmMaxHostControllers];
  UINTN  Count = CollectLegacyControllers (Started);

  StopAllControllers ();
  ReleaseControllers (Started, Count);
}

} // namespace

EFI_STATUS
StartLegacyUsb (
  VOID
  )
{
  gSaveState.SmmCpu = (EFI_SMM_CPU_PROTOCOL *)LocateSmmProtocol (&gEfiSmmCpuProtocolGuid);
  if (gLegacyLifecycle.ResetTrapHandle != NULL) {
    UnregisterResetTrap ();
  }
  StartAllControllers ();
  // The repeat timer also delivers bytes held back with no device attached.
  LocateRepeatTimerHc ();
  RegisterLegacySmis ();
  if (gLegacyLifecycle.HcSmiHandle == NULL) {
    GiveUpUnservicedControllers ();
  }
  PchEnableKbcTraps ();
  KbcLowerIrq ();
  // The reset clears whatever a previous run left driven; a byte still
  // waiting for the host must be announced again, or an interrupt-driven
  // host never reads it and every later byte queues behind it.
  KbcUpdateIrq ();
  return EFI_SUCCESS;
}

EFI_STATUS
StopLegacyUsb (
  IN LEGACY_STOP_MODE  Mode
  )
{
  // After a full stop nothing in the firmware uses the controllers: they
  // are released as a hand-off releases them, so an operating system that
  // claims one later does not wait out its timeout. The next start (the
  // host-controller driver's) takes the semaphore again.
  UINT64 Released[UsbSmmMaxHostControllers];
  UINTN  Count = (Mode == LegacyStopFull) ? CollectLegacyControllers (Released) : 0;

  KbcLowerIrq ();
  PchDisableKbcTraps ();
  if (Mode == LegacyStopFull) {
    UnregisterLegacySmis ();
  }
  StopAllControllers ();
  ReleaseControllers (Released, Count);
  gSaveState.SmmCpu          = NULL;
  gKbcDevice.MouseReady      = 0;
  gRepeatTimer.RepeatTimerHc = NULL;
  if (Mode == LegacyStopHandoff) {
    RegisterResetTrap ();
  }
  return EFI_SUCCESS;
}
