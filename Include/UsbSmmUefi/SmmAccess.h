// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  EFI_SMM_ACCESS2_PROTOCOL: the boot-services protocol through which the
  platform reports where SMRAM lies. Only GetCapabilities is called, once,
  at load time.
**/
#ifndef UEFI_SMM_ACCESS_H_
#define UEFI_SMM_ACCESS_H_

#include "UsbSmmUefi/UefiBaseType.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/SmmAccess2.h>
#else
// clang-format off
#define EFI_SMM_ACCESS2_PROTOCOL_GUID \
  { 0xC2702B74, 0x800C, 0x4131, { 0x87, 0x46, 0x8F, 0xB5, 0xB8, 0x9C, 0xE4, 0xAC } }
// clang-format on

// One SMRAM range as the platform reports it.
typedef struct {
  EFI_PHYSICAL_ADDRESS    PhysicalStart;
  EFI_PHYSICAL_ADDRESS    CpuStart;
  UINT64                  PhysicalSize;
  UINT64                  RegionState;
} EFI_SMRAM_DESCRIPTOR;

typedef struct _EFI_SMM_ACCESS2_PROTOCOL EFI_SMM_ACCESS2_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_SMM_OPEN2) (IN EFI_SMM_ACCESS2_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_SMM_CLOSE2) (IN EFI_SMM_ACCESS2_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_SMM_LOCK2) (IN EFI_SMM_ACCESS2_PROTOCOL *This);

/**
  Copies the SMRAM map into SmramMap.

  @retval EFI_SUCCESS           *SmramMapSize bytes of descriptors were stored.
  @retval EFI_BUFFER_TOO_SMALL  The map does not fit; *SmramMapSize holds its size.
**/
typedef EFI_STATUS (EFIAPI *EFI_SMM_CAPABILITIES2) (
  IN CONST EFI_SMM_ACCESS2_PROTOCOL  *This,
  IN OUT UINTN                       *SmramMapSize,
  IN OUT EFI_SMRAM_DESCRIPTOR        *SmramMap
  );

struct _EFI_SMM_ACCESS2_PROTOCOL {
  EFI_SMM_OPEN2            Open;
  EFI_SMM_CLOSE2           Close;
  EFI_SMM_LOCK2            Lock;
  EFI_SMM_CAPABILITIES2    GetCapabilities;
  BOOLEAN                  LockState;
  BOOLEAN                  OpenState;
};
#endif // USB_SMM_UEFI_FROM_MDEPKG

static_assert (sizeof (EFI_SMRAM_DESCRIPTOR) == 32, "EFI_SMRAM_DESCRIPTOR is 32 bytes");
static_assert (OFFSET_OF (EFI_SMRAM_DESCRIPTOR, PhysicalSize) == 16, "PhysicalSize offset");
static_assert (OFFSET_OF (EFI_SMM_ACCESS2_PROTOCOL, GetCapabilities) == 24, "GetCapabilities offset");
static_assert (OFFSET_OF (EFI_SMM_ACCESS2_PROTOCOL, OpenState) == 33, "OpenState offset");

#endif // UEFI_SMM_ACCESS_H_
