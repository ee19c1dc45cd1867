// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  What the core offers the module's other subsystems: its own instance of
  USB_SMM_CORE_PROTOCOL and the start and stop of legacy emulation.
**/
#ifndef USB_SMM_CORE_STATE_H_
#define USB_SMM_CORE_STATE_H_

#include "UsbSmmCoreProtocol.h"

// The instance installed in the SMM handle database; it lives in SMRAM for
// the life of the module and the siblings fill parts of it.
extern USB_SMM_CORE_PROTOCOL  gUsbSmmCore;

typedef enum : UINT8 {
  LegacyStopFull    = 1,   // command 2: handlers unregistered
  LegacyStopHandoff = 2,   // the OS takes a controller: handlers kept, reset trap armed
} LEGACY_STOP_MODE;

/**
  Starts legacy emulation: save-state access, controllers, SMI handlers,
  port traps.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
StartLegacyUsb (
  VOID
  );

/**
  Stops legacy emulation in the given mode.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
StopLegacyUsb (
  IN LEGACY_STOP_MODE  Mode
  );

#endif // USB_SMM_CORE_STATE_H_
