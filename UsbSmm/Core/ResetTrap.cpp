// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The reset trap: after a hand-off the port traps are off, yet legacy
  software (and some OS loaders) still reset the platform by writing 0xFE
  to port 0x64. An I/O trap on that port keeps this working.
**/
#include "Chipset/Pch.h"
#include "Chipset/SystemControl.h"
#include "Kbc.h"
#include "UsbSmmCore.h"
#include "UsbSmmGuids.h"

namespace {

constexpr UINT8   KbcResetCommand = 0xFE;
constexpr UINT16  KbcCommandPort  = 0x64;

EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *
LocateIoTrapDispatch (
  VOID
  )
{
  return (EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *)LocateSmmProtocol (&gEfiSmmIoTrapDispatch2ProtocolGuid);
}

} // namespace

// Port 0x64 alone: the ports beside it belong to other devices (0x66 is the
// embedded controller's command port on many boards), and 0xFE written there
// must not reset. A second hand-off while the trap is armed keeps the one
// registration. A registration the dispatcher refuses leaves no handle, so
// the next hand-off tries again.
VOID
RegisterResetTrap (
  VOID
  )
{
  EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *IoTrapDispatch = LocateIoTrapDispatch ();

  if ((IoTrapDispatch == NULL) || (gLegacyLifecycle.ResetTrapHandle != NULL)) {
    return;
  }
  EFI_SMM_IO_TRAP_REGISTER_CONTEXT Context = { KbcCommandPort, 1, WriteTrap };
  EFI_STATUS                       Status  = IoTrapDispatch->Register (IoTrapDispatch, ResetTrapHandler, &Context, &gLegacyLifecycle.ResetTrapHandle);
  if (EFI_ERROR (Status)) {
    gLegacyLifecycle.ResetTrapHandle = NULL;
  }
}

VOID
UnregisterResetTrap (
  VOID
  )
{
  EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *IoTrapDispatch = LocateIoTrapDispatch ();

  if (IoTrapDispatch == NULL) {
    return;
  }
  // A handle the dispatcher no longer knows is gone all the same.
  IoTrapDispatch->UnRegister (IoTrapDispatch, gLegacyLifecycle.ResetTrapHandle);
  gLegacyLifecycle.ResetTrapHandle = NULL;
}

EFI_STATUS
EFIAPI
ResetTrapHandler (
  IN EFI_HANDLE  /* DispatchHandle */,
  IN CONST VOID  * /* Context */ OPTIONAL,
  IN OUT VOID    * /* CommBuffer */ OPTIONAL,
  IN OUT UINTN   * /* CommBufferSize */ OPTIONAL
  )
{
  UINT32 Data = 0;
  PchReadTrappedWriteData (&Data);
  if ((UINT8)Data == KbcResetCommand) {
    SystemControlHardReset ();
  }
  return EFI_SUCCESS;
}
