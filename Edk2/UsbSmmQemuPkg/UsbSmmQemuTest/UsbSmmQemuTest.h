// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The QEMU test application of the USB SMM core: drives the module under
  the real SMM core and prints one line per check.
**/
#ifndef USB_SMM_QEMU_TEST_H_
#define USB_SMM_QEMU_TEST_H_

#include <Uefi.h>
#include <Guid/UsbSmmQemuReport.h>

// QEMU's debug console (-global isa-debugcon.iobase=0x402): every line
// goes there as well as to the console, so the run's log holds it in
// RELEASE builds too.
#define DEBUGCON_PORT 0x402

#define LEGACY_CONTROL_START 1
#define LEGACY_CONTROL_STOP 2

// The module's software SMI and the USB-legacy type of its registrations.
#define SW_SMI_USB_SERVICE 0x25
#define USB_LEGACY_TYPE 0

/**
  Prints one check line ("PASS: Name" or "FAIL: Name ...") and counts it.
**/
VOID
  EFIAPI
  Check(
    IN BOOLEAN Passed,
    IN CONST CHAR8 *Name,
    IN CONST CHAR8 *Format,
    ...);

/**
  Prints a line to the console and the debug console.
**/
VOID
  EFIAPI
  Line(
    IN CONST CHAR8 *Format,
    ...);

UINTN
ChecksFailed(
  VOID);

UINTN
ChecksPassed(
  VOID);

/**
  Finds EFI_SMM_COMMUNICATION_PROTOCOL and the runtime buffer the
  messages are sent in (the SMM core takes none from boot-services memory
  after the SMM lock).
**/
EFI_STATUS
CommunicateInit(
  VOID);

/**
  Sends the legacy-control command Command through the module's GUIDed SMI.
**/
EFI_STATUS
SendLegacyControl(
  IN UINT64 Command);

/**
  Reads the dispatch driver's report.
**/
EFI_STATUS
ReadReport(
  OUT USB_SMM_QEMU_REPORT *Report);

#endif // USB_SMM_QEMU_TEST_H_
