// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The QEMU test platform's SMM dispatch driver: the software-SMI dispatch
  protocol for real (QEMU's chipset raises an SMI on a write of the APM
  command port 0xB2), and USB and I/O-trap dispatch protocols that only
  record their registrations, since QEMU's chipset raises neither SMI.
**/
#ifndef SMM_DISPATCH_H_
#define SMM_DISPATCH_H_

#include <PiSmm.h>
#include <Guid/UsbSmmQemuReport.h>

// The APM ports of QEMU's ICH9: a write of the command port raises the SMI.
#define APM_COMMAND_PORT 0xB2
#define APM_DATA_PORT 0xB3

// One registration: the record the report hands out, and what dispatch needs.
typedef struct {
  USB_SMM_QEMU_CHILD Record;
  EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
  UINTN SwValue;       // SW: the input value the child was registered for
  BOOLEAN PathInSmram; // USB: the device path handed over lay in SMRAM
} DISPATCH_CHILD;

extern DISPATCH_CHILD mChildren[USB_SMM_QEMU_MAX_CHILDREN];
extern UINT32 mChildCount;
extern UINT32 mSwSmisDispatched;
extern USB_SMM_QEMU_SIBLING_CALL mSiblingCall;
extern USB_SMM_QEMU_PORT_TRAP mPortTrap;

/**
  Takes the next free slot for a registration of Kind.

  @return The slot, or NULL when the table is full.
**/
DISPATCH_CHILD *
AddChild(
  IN UINT32 Kind,
  IN EFI_SMM_HANDLER_ENTRY_POINT2 Handler);

/**
  Marks the live registration of Kind behind DispatchHandle unregistered,
  as every dispatch protocol's UnRegister does.

  @retval EFI_SUCCESS            It is unregistered.
  @retval EFI_INVALID_PARAMETER  DispatchHandle is no live registration of Kind.
**/
EFI_STATUS
RetireChild(
  IN UINT32 Kind,
  IN EFI_HANDLE DispatchHandle);

EFI_STATUS
InstallSwDispatch(
  VOID);

EFI_STATUS
InstallRecordingDispatch(
  VOID);

EFI_STATUS
RegisterReportHandler(
  VOID);

/**
  Keeps the SMRAM ranges (a boot-services protocol: only at the entry point).
**/
EFI_STATUS
SmramRangesInit(
  VOID);

/**
  TRUE when [Address, Address + Length) touches SMRAM.
**/
BOOLEAN
InSmram(
  IN UINT64 Address,
  IN UINT64 Length);

/**
  Gives the module the sibling stand-in's SwSmiCallback
  (USB_SMM_QEMU_REQUEST_SIBLING_ON) or takes it back (..._OFF); any other
  request changes nothing.
**/
VOID SiblingStandInRequest(
  IN UINT32 Request);

/**
  Keeps what the port-trap stand-in needs from outside SMM: the platform
  policy's port-trap device path and the SMM CPU protocol.
**/
EFI_STATUS
PortTrapStandInInit(
  VOID);

/**
  Plays the PCH's port trap for the access TrapKind (a trap status bit,
  0-3) and calls the module's port-trap child.
**/
VOID PortTrapStandIn(
  IN UINT8 TrapKind);

/**
  The low byte of the LPC bridge's trap register: the trap enables.
**/
UINT8
PortTrapEnables(
  VOID);

#endif // SMM_DISPATCH_H_
