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

// What the report message asks for before it is answered (its first field).
#define USB_SMM_QEMU_REQUEST_REPORT 0      // only the report
#define USB_SMM_QEMU_REQUEST_SIBLING_ON 1  // the sibling stand-in gives the module its callback
#define USB_SMM_QEMU_REQUEST_SIBLING_OFF 2 // and takes it back

// The sibling stand-in plays a host-controller driver's SwSmiCallback: it
// keeps the arguments of its last call and answers 0 to function 0, and
// 0xC000 | Function to every other.
#define USB_SMM_QEMU_SIBLING_ANSWER(Function) ((UINT16)((Function) == 0 ? 0 : (0xC000 | (Function))))

typedef struct {
  UINT32 Calls;
  UINT32 Function;
  UINT64 Ebp;
  UINT64 Edi;
  UINT32 AxHigh;
  UINT32 Bx;
  UINT32 Cx;
  UINT32 Reserved;
} USB_SMM_QEMU_SIBLING_CALL;

// The port-trap stand-in. QEMU's chipset traps no port, so a software SMI
// of this value plays the PCH's port 0x60/0x64 trap: the data port (0xB3)
// names the trapped access by its trap status bit (0 read of 0x60, 1 write
// of 0x60, 2 read of 0x64, 3 write of 0x64), and for a write the caller's
// AH holds the byte written. The stand-in sets that status bit, puts the
// byte in the saved AL, calls the child registered for the port-trap
// device path and, as the status bits clear on a write of 1, clears the
// bits the child wrote. A read's answer is the caller's AL.
#define USB_SMM_QEMU_PORT_TRAP_STAND_IN 0x3F

typedef struct {
  UINT32 Calls;        // stand-in SMIs that found a live port-trap child and called it
  UINT32 Unanswered;   // stand-in SMIs that found none
  UINT8 StatusWritten; // what the child wrote to the trap status byte (its acknowledgement)
  UINT8 TrapEnables;   // the low byte of the trap register when the report was made
  UINT8 IrqGeneration; // the PM interrupt-generation register after the child
  UINT8 SavedAl;       // the saved AL the child left
  UINT8 Reserved[4];
} USB_SMM_QEMU_PORT_TRAP;

typedef struct {
  UINT32 Request;             // USB_SMM_QEMU_REQUEST_*, read before the report is written
  UINT32 Children;            // slots in use
  UINT32 CoreProtocolFound;   // USB_SMM_CORE_PROTOCOL is in the SMM protocol database
  UINT32 CoreProtocolInSmram; // and its interface lies in SMRAM
  UINT32 SwSmisDispatched;    // software SMIs handed to a child
  UINT32 PathsInSmram;        // every USB registration's device path lay in SMRAM
  USB_SMM_QEMU_SIBLING_CALL Sibling;
  USB_SMM_QEMU_PORT_TRAP PortTrap;
  USB_SMM_QEMU_CHILD Child[USB_SMM_QEMU_MAX_CHILDREN];
} USB_SMM_QEMU_REPORT;

#endif // USB_SMM_QEMU_REPORT_H_
