// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  EFI_SMM_BASE2_PROTOCOL: the boot-services protocol through which an SMM
  driver finds the SMM system table at load time.
**/
#ifndef UEFI_SMM_BASE_H_
#define UEFI_SMM_BASE_H_

#include "UsbSmmUefi/SmmSystemTable.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/SmmBase2.h>
#else
// clang-format off
#define EFI_SMM_BASE2_PROTOCOL_GUID \
  { 0xF4CCBFB7, 0xF6E0, 0x47FD, { 0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91 } }
// clang-format on

typedef struct _EFI_SMM_BASE2_PROTOCOL EFI_SMM_BASE2_PROTOCOL;

// *InSmram := TRUE when the caller runs in SMM.
typedef EFI_STATUS (EFIAPI *EFI_SMM_INSIDE_OUT2) (
  IN CONST EFI_SMM_BASE2_PROTOCOL  *This,
  OUT BOOLEAN                      *InSmram
  );

typedef EFI_STATUS (EFIAPI *EFI_SMM_GET_SMST_LOCATION2) (
  IN CONST EFI_SMM_BASE2_PROTOCOL  *This,
  IN OUT EFI_SMM_SYSTEM_TABLE2     **Smst
  );

struct _EFI_SMM_BASE2_PROTOCOL {
  EFI_SMM_INSIDE_OUT2           InSmm;
  EFI_SMM_GET_SMST_LOCATION2    GetSmstLocation;
};
#endif // USB_SMM_UEFI_FROM_MDEPKG

static_assert (OFFSET_OF (EFI_SMM_BASE2_PROTOCOL, GetSmstLocation) == 8, "GetSmstLocation offset");
static_assert (sizeof (EFI_SMM_BASE2_PROTOCOL) == 16, "EFI_SMM_BASE2_PROTOCOL size");

#endif // UEFI_SMM_BASE_H_
