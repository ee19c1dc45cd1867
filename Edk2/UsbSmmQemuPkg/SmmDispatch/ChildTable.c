// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The table of registrations shared by the three dispatch protocols. A
  registration is never removed, only marked unregistered, so the report
  shows the whole history; its slot's address is its dispatch handle.
**/
#include "SmmDispatch.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

DISPATCH_CHILD mChildren[USB_SMM_QEMU_MAX_CHILDREN];
UINT32 mChildCount;
UINT32 mSwSmisDispatched;

DISPATCH_CHILD *
AddChild(
  IN UINT32 Kind,
  IN EFI_SMM_HANDLER_ENTRY_POINT2 Handler)
{
  DISPATCH_CHILD *Child;

  if (mChildCount >= USB_SMM_QEMU_MAX_CHILDREN) {
    return NULL;
  }

  Child = &mChildren[mChildCount++];
  ZeroMem(Child, sizeof(*Child));
  Child->Record.Kind = Kind;
  Child->Record.Live = 1;
  Child->Handler = Handler;
  return Child;
}

EFI_STATUS
RetireChild(
  IN UINT32 Kind,
  IN EFI_HANDLE DispatchHandle)
{
  UINT32 Index;

  for (Index = 0; Index < mChildCount; Index++) {
    if (((EFI_HANDLE)&mChildren[Index] == DispatchHandle) &&
        (mChildren[Index].Record.Kind == Kind) &&
        (mChildren[Index].Record.Live != 0)) {
      mChildren[Index].Record.Live = 0;
      DEBUG((DEBUG_INFO, "UsbSmmQemu: registration %u of kind %u unregistered\n", Index, Kind));
      return EFI_SUCCESS;
    }
  }

  return EFI_INVALID_PARAMETER;
}
