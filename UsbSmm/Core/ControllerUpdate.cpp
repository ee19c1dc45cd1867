// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The controller update: two further controller descriptors for indexes 2
  and 3, sent by boot firmware through a GUIDed SMI.

  Caution: ControllerUpdateHandler receives outside input. The communicate
  buffer and the table it points to are checked to lie wholly outside SMRAM
  and are read once, into SMRAM, before anything is used.
**/
#include "Platform/BaseMemoryLib.h"
#include "Platform/SmmMemLib.h"
#include "UsbPlatformPolicy.h"
#include "UsbSmmCore.h"

namespace {

constexpr UINTN  UpdateTableRecords = UsbSmmMaxHostControllers;
constexpr UINTN  UpdateTableSize    = UpdateTableRecords * sizeof (USB_SMM_CONTROLLER_DESCRIPTOR);
constexpr UINTN  FirstUpdatedIndex  = PolicyControllerCount;   // the policy's descriptors never change

} // namespace

EFI_STATUS
EFIAPI
ControllerUpdateHandler (
  IN EFI_HANDLE  /* DispatchHandle */,
  IN CONST VOID  * /* Context */ OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  )
{
  UINT64 TableAddress = 0;
  if (!CopyCommMessage (CommBuffer, CommBufferSize, &TableAddress)) {
    return EFI_SUCCESS;
  }
  if (!SmmIsBufferOutsideSmmValid (TableAddress, UpdateTableSize)) {
    return EFI_SUCCESS;
  }
  USB_SMM_CONTROLLER_DESCRIPTOR Table[UpdateTableRecords];
  CopyMem (Table, (CONST VOID *)(UINTN)TableAddress, sizeof (Table));

  for (UINTN Record = 0; Record < UsbSmmMaxHostControllers - FirstUpdatedIndex; Record++) {
    USB_SMM_CONTROLLER_DESCRIPTOR *Descriptor = &gUsbSmmCore.ControllerDescriptors[FirstUpdatedIndex + Record];
    CopyMem (Descriptor->Data, Table[Record].Data, sizeof (Descriptor->Data));
    Descriptor->LegacyManaged = 0;
  }
  gUsbSmmCore.CurrentController = 0;
  gUsbSmmCore.ControllerPhase   = 0xFF;
  return EFI_SUCCESS;
}
