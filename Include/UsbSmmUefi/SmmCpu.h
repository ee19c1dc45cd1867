// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  EFI_SMM_CPU_PROTOCOL: access to the saved registers of the processors that
  were interrupted by the SMI.
**/
#ifndef UEFI_SMM_CPU_H_
#define UEFI_SMM_CPU_H_

#include "UsbSmmUefi/UefiBaseType.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/SmmCpu.h>
#else
// clang-format off
#define EFI_SMM_CPU_PROTOCOL_GUID \
  { 0xeb346b97, 0x975f, 0x4a9f, { 0x8b, 0x22, 0xf8, 0xe9, 0x2b, 0xb3, 0xd5, 0x69 } }
// clang-format on

// Save-state register numbers; only the ones the module reads are listed.
typedef enum {
  // The numbers are passed to the CPU protocol as they stand, so they are given explicitly: the
  // list leaves out other registers and cannot count from zero.
  EFI_SMM_SAVE_STATE_REGISTER_RAX = 38,
  EFI_SMM_SAVE_STATE_REGISTER_RBX = 39,
  EFI_SMM_SAVE_STATE_REGISTER_RCX = 40,
  EFI_SMM_SAVE_STATE_REGISTER_RDX = 41,
  EFI_SMM_SAVE_STATE_REGISTER_RSP = 42,
  EFI_SMM_SAVE_STATE_REGISTER_RBP = 43,
  EFI_SMM_SAVE_STATE_REGISTER_RSI = 44,
  EFI_SMM_SAVE_STATE_REGISTER_RDI = 45,
  // Not a processor register: reading it fills Buffer with an EFI_SMM_SAVE_STATE_IO_INFO, so Width
  // has to be the size of that record, 24.
  EFI_SMM_SAVE_STATE_REGISTER_IO  = 512
} EFI_SMM_SAVE_STATE_REGISTER;

typedef enum {
  // A code, not a byte count: the width in bytes is 1 << code, so UINT32, code 2, means 4 bytes.
  EFI_SMM_SAVE_STATE_IO_WIDTH_UINT8  = 0,
  EFI_SMM_SAVE_STATE_IO_WIDTH_UINT16 = 1,
  EFI_SMM_SAVE_STATE_IO_WIDTH_UINT32 = 2,
  EFI_SMM_SAVE_STATE_IO_WIDTH_UINT64 = 3
} EFI_SMM_SAVE_STATE_IO_WIDTH;

typedef enum {
  // Counting starts at 1, so a zeroed record reads as neither input nor output.
  EFI_SMM_SAVE_STATE_IO_TYPE_INPUT  = 1,
  EFI_SMM_SAVE_STATE_IO_TYPE_OUTPUT = 2
} EFI_SMM_SAVE_STATE_IO_TYPE;

// What the processor was doing with the I/O port when the SMI came.
typedef struct {
  // IoWidth tells how many of the low bytes belong to the transfer.
  UINT64                         IoData;
  UINT16                         IoPort;
  EFI_SMM_SAVE_STATE_IO_WIDTH    IoWidth;
  EFI_SMM_SAVE_STATE_IO_TYPE     IoType;
} EFI_SMM_SAVE_STATE_IO_INFO;

typedef struct _EFI_SMM_CPU_PROTOCOL EFI_SMM_CPU_PROTOCOL;

// Width is the size of Buffer in bytes, not an IO_WIDTH code, and CpuIndex selects whose saved
// registers are read.
typedef EFI_STATUS (EFIAPI *EFI_SMM_READ_SAVE_STATE) (
  IN CONST EFI_SMM_CPU_PROTOCOL   *This,
  IN UINTN                        Width,
  IN EFI_SMM_SAVE_STATE_REGISTER  Register,
  IN UINTN                        CpuIndex,
  OUT VOID                        *Buffer
  );

typedef EFI_STATUS (EFIAPI *EFI_SMM_WRITE_SAVE_STATE) (
  IN CONST EFI_SMM_CPU_PROTOCOL   *This,
  IN UINTN                        Width,
  IN EFI_SMM_SAVE_STATE_REGISTER  Register,
  IN UINTN                        CpuIndex,
  IN CONST VOID                   *Buffer
  );

struct _EFI_SMM_CPU_PROTOCOL {
  EFI_SMM_READ_SAVE_STATE     ReadSaveState;
  EFI_SMM_WRITE_SAVE_STATE    WriteSaveState;
};
#endif // USB_SMM_UEFI_FROM_MDEPKG

// 8 + 2 + 2 of padding + 4 + 4 gives 20, rounded up to 24 by the UINT64's alignment.
static_assert (sizeof (EFI_SMM_SAVE_STATE_IO_INFO) == 24, "IO record is 24 bytes");
static_assert (OFFSET_OF (EFI_SMM_SAVE_STATE_IO_INFO, IoPort) == 8, "IoPort offset");
static_assert (OFFSET_OF (EFI_SMM_SAVE_STATE_IO_INFO, IoWidth) == 12, "IoWidth offset");
static_assert (OFFSET_OF (EFI_SMM_SAVE_STATE_IO_INFO, IoType) == 16, "IoType offset");
static_assert (sizeof (EFI_SMM_CPU_PROTOCOL) == 16, "EFI_SMM_CPU_PROTOCOL layout");

#endif // UEFI_SMM_CPU_H_
