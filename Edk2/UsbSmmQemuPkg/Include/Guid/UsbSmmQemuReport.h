// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The report GUIDed SMI of the QEMU test platform: the SMM dispatch driver
  answers it with every registration its dispatch protocols have taken,
  and with where the module's core protocol lies, so that the test
  application (outside SMM) can check what the module did inside.
**/
#ifndef USB_SMM_QEMU_REPORT_H_
#define USB_SMM_QEMU_REPORT_H_

#define USB_SMM_QEMU_REPORT_GUID                                                   \
  {                                                                                \
    0x6684753E, 0x2E90, 0x4998, { 0xA2, 0x1F, 0xD7, 0xA3, 0xC8, 0xB8, 0xEA, 0xB1 } \
  }

extern EFI_GUID gUsbSmmQemuReportGuid;

// The dispatch protocol a registration was made with.
#define USB_SMM_QEMU_KIND_SW 1
#define USB_SMM_QEMU_KIND_USB 2
#define USB_SMM_QEMU_KIND_IO_TRAP 3

// Registrations are kept (live or not) in the order they were made; the
// table holds this many, a later one is refused.
#define USB_SMM_QEMU_MAX_CHILDREN 16

// The first bytes of a USB registration's device path that are kept.
#define USB_SMM_QEMU_PATH_BYTES 24

typedef struct {
  UINT32 Kind;   // USB_SMM_QEMU_KIND_*; 0: an unused slot
  UINT32 Live;   // 1 until unregistered
  UINT64 Value;  // SW: the input value; USB: the type; I/O trap: the address
  UINT64 Detail; // I/O trap: the length and type (Length | Type << 16)
  UINT8 DevicePath[USB_SMM_QEMU_PATH_BYTES];
} USB_SMM_QEMU_CHILD;

typedef struct {
  UINT32 Children;            // slots in use
  UINT32 CoreProtocolFound;   // USB_SMM_CORE_PROTOCOL is in the SMM protocol database
  UINT32 CoreProtocolInSmram; // and its interface lies in SMRAM
  UINT32 SwSmisDispatched;    // software SMIs handed to a child
  USB_SMM_QEMU_CHILD Child[USB_SMM_QEMU_MAX_CHILDREN];
} USB_SMM_QEMU_REPORT;

#endif // USB_SMM_QEMU_REPORT_H_
