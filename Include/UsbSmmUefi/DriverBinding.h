// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The driver-binding layout that the siblings' binding blocks in the core
  protocol follow.
**/
#ifndef UEFI_DRIVER_BINDING_H_
#define UEFI_DRIVER_BINDING_H_

#include "UsbSmmUefi/DevicePath.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/DriverBinding.h>
#else
// Lays out a table of three driver-binding calls followed by version and handle fields, declared
// ahead of its body because each call takes a pointer to the table as This.
typedef struct _EFI_DRIVER_BINDING_PROTOCOL EFI_DRIVER_BINDING_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_DRIVER_BINDING_SUPPORTED) (
  IN EFI_DRIVER_BINDING_PROTOCOL  *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN EFI_DEVICE_PATH_PROTOCOL     *RemainingDevicePath OPTIONAL
  );

typedef EFI_STATUS (EFIAPI *EFI_DRIVER_BINDING_START) (
  IN EFI_DRIVER_BINDING_PROTOCOL  *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN EFI_DEVICE_PATH_PROTOCOL     *RemainingDevicePath OPTIONAL
  );

// A NumberOfChildren of zero stops the controller itself, and ChildHandleBuffer is then not used;
// otherwise the buffer holds that many handles.
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_BINDING_STOP) (
  IN EFI_DRIVER_BINDING_PROTOCOL  *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN UINTN                        NumberOfChildren,
  IN EFI_HANDLE                   *ChildHandleBuffer OPTIONAL
  );

struct _EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED    Supported;
  EFI_DRIVER_BINDING_START        Start;
  EFI_DRIVER_BINDING_STOP         Stop;
  // Four bytes of padding follow, since ImageHandle needs 8-byte alignment: 24 + 4 + 4 puts it at
  // 32.
  UINT32                          Version;
  EFI_HANDLE                      ImageHandle;
  EFI_HANDLE                      DriverBindingHandle;
};
#endif // USB_SMM_UEFI_FROM_MDEPKG

static_assert (sizeof (EFI_DRIVER_BINDING_PROTOCOL) == 48, "driver binding is 48 bytes");
static_assert (OFFSET_OF (EFI_DRIVER_BINDING_PROTOCOL, Stop) == 16, "Stop offset");

#endif // UEFI_DRIVER_BINDING_H_
