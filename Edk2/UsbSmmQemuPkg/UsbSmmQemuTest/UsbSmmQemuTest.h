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

// The write that raises a software SMI. QEMU without KVM takes the SMI at
// the start of the next translated block, not at the next instruction, so
// a jump ends the block at once: the SMI then sees (and changes) the
// registers of the write itself.
#define RAISE_SMI_AT_APM_PORT "outb %%al, $0xB2\n\tjmp 1f\n1:"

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

/**
  Reads the report after the dispatch driver has done Request
  (USB_SMM_QEMU_REQUEST_*).
**/
EFI_STATUS
RequestReport(
  IN UINT32 Request,
  OUT USB_SMM_QEMU_REPORT *Report);

// The device paths of the platform policy, as long as the module keeps them.
#define POLICY_PATH_BYTES 22

/**
  Saves the platform policy's two device paths in KbcTrapPath and
  HcSmiPath and then overwrites the policy's own, so that a module that
  still used the policy's memory after its entry point would be seen.
**/
EFI_STATUS
OverwritePolicyPaths(
  OUT UINT8 *KbcTrapPath,
  OUT UINT8 *HcSmiPath);

// The policy's paths as they were when the module loaded.
extern UINT8 gPolicyKbcTrapPath[POLICY_PATH_BYTES];
extern UINT8 gPolicyHcSmiPath[POLICY_PATH_BYTES];

// What the dispatch driver's report says about the module's registrations.
typedef struct {
  UINT32 Children; // registrations ever made
  UINT32 LiveUsb;
  UINT32 LiveSw25;
  BOOLEAN KbcTrapPath; // a live USB-legacy registration for each path
  BOOLEAN HcSmiPath;
  BOOLEAN PathsInSmram;
} REGISTRATIONS;

/**
  Sends legacy-control command Command, then reads the report and sums up
  the registrations against the policy's paths (OverwritePolicyPaths).
**/
EFI_STATUS
CommandAndReport(
  IN UINT64 Command,
  OUT REGISTRATIONS *Summary);

/**
  Checks that the two USB-legacy handlers and SW 0x25 are registered.
**/
VOID CheckRegistered(
  IN CONST CHAR8 *Name,
  IN EFI_STATUS Status,
  IN CONST REGISTRATIONS *Summary);

/**
  Checks that no registration of the module is live.
**/
VOID CheckNothingLive(
  IN CONST CHAR8 *Name,
  IN EFI_STATUS Status,
  IN CONST REGISTRATIONS *Summary);

/**
  Software SMI 0x25 without and with the sibling stand-in: a valid
  request, an answer 0, and the requests the module refuses.
**/
VOID
  CheckSwSmiService(
    VOID);

/**
  The module's 8042 through the port-trap stand-in while it is started.
**/
VOID
  CheckPortTrap(
    VOID);

/**
  After command 2 (or with BootMode "Uefi") the port-trap stand-in finds
  nobody to call, and the traps are off.
**/
VOID CheckPortTrapUnanswered(
  IN CONST CHAR8 *Name);

#endif // USB_SMM_QEMU_TEST_H_
