// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The SMM dispatch protocols through which the module registers its
  USB-legacy, software-SMI and I/O-trap handlers, with their contexts.
**/
#ifndef UEFI_SMM_DISPATCH_H_
#define UEFI_SMM_DISPATCH_H_

#include "UsbSmmUefi/DevicePath.h"
#include "UsbSmmUefi/SmmSystemTable.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/SmmUsbDispatch2.h>
#include <Protocol/SmmSwDispatch2.h>
#include <Protocol/SmmIoTrapDispatch2.h>
#else
//
// USB SMIs.
//
// clang-format off
#define EFI_SMM_USB_DISPATCH2_PROTOCOL_GUID \
  { 0xEE9B8D90, 0xC5A6, 0x40A2, { 0xBD, 0xE2, 0x52, 0x55, 0x8D, 0x33, 0xCC, 0xA1 } }
// clang-format on

typedef enum {
  // The value is 0, so a zero-filled register context asks for legacy SMIs.
  UsbLegacy,
  UsbWake
} EFI_USB_SMI_TYPE;

// Four bytes of padding after the 32-bit Type put Device at offset 8.
typedef struct {
  EFI_USB_SMI_TYPE            Type;
  EFI_DEVICE_PATH_PROTOCOL    *Device;
} EFI_SMM_USB_REGISTER_CONTEXT;

typedef struct _EFI_SMM_USB_DISPATCH2_PROTOCOL EFI_SMM_USB_DISPATCH2_PROTOCOL;

// The context is CONST here, unlike in the other two Register calls below, where the dispatcher
// may write its choice back. DispatchHandle is what UnRegister takes, so it must be kept if the
// handler is ever to be removed.
typedef EFI_STATUS (EFIAPI *EFI_SMM_USB_REGISTER2) (
  IN CONST EFI_SMM_USB_DISPATCH2_PROTOCOL  *This,
  IN EFI_SMM_HANDLER_ENTRY_POINT2          DispatchFunction,
  IN CONST EFI_SMM_USB_REGISTER_CONTEXT    *RegisterContext,
  OUT EFI_HANDLE                           *DispatchHandle
  );

typedef EFI_STATUS (EFIAPI *EFI_SMM_USB_UNREGISTER2) (
  IN CONST EFI_SMM_USB_DISPATCH2_PROTOCOL  *This,
  IN EFI_HANDLE                            DispatchHandle
  );

struct _EFI_SMM_USB_DISPATCH2_PROTOCOL {
  EFI_SMM_USB_REGISTER2      Register;
  EFI_SMM_USB_UNREGISTER2    UnRegister;
};

//
// Software SMIs.
//
// clang-format off
#define EFI_SMM_SW_DISPATCH2_PROTOCOL_GUID \
  { 0x18A3C6DC, 0x5EEA, 0x48C8, { 0xA1, 0xC1, 0xB5, 0x33, 0x89, 0xF9, 0x89, 0x99 } }
// clang-format on

typedef struct {
  // The command value that selects the handler; it must not exceed MaximumSwiValue. All ones,
  // (UINTN)-1, asks the dispatcher to pick a free value and store it here.
  UINTN    SwSmiInputValue;
} EFI_SMM_SW_REGISTER_CONTEXT;

// What the dispatcher hands a software-SMI handler as its CommBuffer.
typedef struct {
  // Index of the processor that raised the SMI, in the numbering ReadSaveState takes as CpuIndex.
  UINTN    SwSmiCpuIndex;
  UINT8    CommandPort;
  UINT8    DataPort;
} EFI_SMM_SW_CONTEXT;

typedef struct _EFI_SMM_SW_DISPATCH2_PROTOCOL EFI_SMM_SW_DISPATCH2_PROTOCOL;

// RegisterContext has to be writable, because a value picked by the dispatcher comes back in it.
typedef EFI_STATUS (EFIAPI *EFI_SMM_SW_REGISTER2) (
  IN CONST EFI_SMM_SW_DISPATCH2_PROTOCOL  *This,
  IN EFI_SMM_HANDLER_ENTRY_POINT2         DispatchFunction,
  IN OUT EFI_SMM_SW_REGISTER_CONTEXT      *RegisterContext,
  OUT EFI_HANDLE                          *DispatchHandle
  );

typedef EFI_STATUS (EFIAPI *EFI_SMM_SW_UNREGISTER2) (
  IN CONST EFI_SMM_SW_DISPATCH2_PROTOCOL  *This,
  IN EFI_HANDLE                           DispatchHandle
  );

struct _EFI_SMM_SW_DISPATCH2_PROTOCOL {
  EFI_SMM_SW_REGISTER2      Register;
  EFI_SMM_SW_UNREGISTER2    UnRegister;
  // Largest SwSmiInputValue that Register accepts. This field makes the table 24 bytes, where the
  // other two dispatch tables are two pointers, 16 bytes.
  UINTN                     MaximumSwiValue;
};

//
// I/O traps.
//
// clang-format off
#define EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL_GUID \
  { 0x58DC368D, 0x7BFA, 0x4E77, { 0xAB, 0xBC, 0x0E, 0x29, 0x41, 0x8D, 0xF9, 0x30 } }
// clang-format on

typedef enum {
  WriteTrap,
  ReadTrap,
  ReadWriteTrap,
  // Bounds the enum and is not a trap type to register.
  IoTrapTypeMaximum
} EFI_SMM_IO_TRAP_DISPATCH_TYPE;

typedef struct {
  // First port of the trapped range. Zero asks the dispatcher to allocate a range, whose base it
  // stores back here.
  UINT16                           Address;
  UINT16                           Length;
  EFI_SMM_IO_TRAP_DISPATCH_TYPE    Type;
} EFI_SMM_IO_TRAP_REGISTER_CONTEXT;

typedef struct _EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL;

// When Address was zero, the caller learns the trapped port from the context, and only after a
// successful return.
typedef EFI_STATUS (EFIAPI *EFI_SMM_IO_TRAP_DISPATCH2_REGISTER) (
  IN CONST EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL  *This,
  IN EFI_SMM_HANDLER_ENTRY_POINT2              DispatchFunction,
  IN OUT EFI_SMM_IO_TRAP_REGISTER_CONTEXT      *RegisterContext,
  OUT EFI_HANDLE                               *DispatchHandle
  );

typedef EFI_STATUS (EFIAPI *EFI_SMM_IO_TRAP_DISPATCH2_UNREGISTER) (
  IN CONST EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL  *This,
  IN EFI_HANDLE                                DispatchHandle
  );

struct _EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL {
  EFI_SMM_IO_TRAP_DISPATCH2_REGISTER      Register;
  EFI_SMM_IO_TRAP_DISPATCH2_UNREGISTER    UnRegister;
};
#endif // USB_SMM_UEFI_FROM_MDEPKG

static_assert (sizeof (EFI_SMM_USB_REGISTER_CONTEXT) == 16, "USB register context layout");
static_assert (OFFSET_OF (EFI_SMM_USB_REGISTER_CONTEXT, Device) == 8, "USB register context Device offset");
// 8 + 1 + 1 is 10 bytes, rounded up to 16 by the UINTN's alignment, so a size taken from the
// fields alone would be too small.
static_assert (sizeof (EFI_SMM_SW_CONTEXT) == 16, "software-SMI context layout");
static_assert (OFFSET_OF (EFI_SMM_SW_CONTEXT, CommandPort) == 8, "CommandPort offset");
static_assert (OFFSET_OF (EFI_SMM_SW_CONTEXT, DataPort) == 9, "DataPort offset");
static_assert (sizeof (EFI_SMM_SW_DISPATCH2_PROTOCOL) == 24, "software-SMI dispatch layout");
// 2 + 2 + 4 leaves no padding, which holds only while the enum is 32 bits wide.
static_assert (sizeof (EFI_SMM_IO_TRAP_REGISTER_CONTEXT) == 8, "I/O-trap register context layout");

#endif // UEFI_SMM_DISPATCH_H_
