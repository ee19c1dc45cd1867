// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The EHCI registers the module touches, and every access to them: the
  legacy-support pair USBLEGSUP and USBLEGCTLSTS in PCI configuration space,
  USBSTS among the operational registers, and the memory window (command
  register and BAR0) through which the operational registers decode.

  Caution: the operating system may change any of these registers at any
  time, and a controller that is gone reads all ones. Callers test the
  values only as bits.
**/
#ifndef CHIPSET_EHCI_LEGACY_SUPPORT_H_
#define CHIPSET_EHCI_LEGACY_SUPPORT_H_

#include "UsbSmmUefi/UefiBaseType.h"

// USBLEGSUP: the ownership semaphores.
enum : UINT32 {
  EhciLegSupBiosOwned = 1u << 16,
  EhciLegSupOsOwned   = 1u << 24,
  EhciLegSupAbsent    = 0xFFFFFFFF,   // nothing answers at the address
};

// USBLEGCTLSTS: SMI enables (low half) and their status (high half,
// write 1 to clear).
enum : UINT32 {
  EhciLegCtlSmiEnables        = 0x0000E03F,   // bits 0-5 and 13-15
  EhciLegCtlChangeSmiEnables  = 0x0000C000,   // bits 14-15: SMI on a command register or BAR write
  EhciLegCtlUsbSmiEnables     = 0x0000003F,   // bits 0-5: the sources whose status is USBSTS
  EhciLegCtlUsbComplete       = 1u << 16,
  EhciLegCtlUsbError          = 1u << 17,
  EhciLegCtlPortChange        = 1u << 18,
  EhciLegCtlFrameRollover     = 1u << 19,
  EhciLegCtlHostSystemError   = 1u << 20,
  EhciLegCtlAsyncAdvance      = 1u << 21,
  EhciLegCtlOwnershipChange   = 1u << 29,
  EhciLegCtlCommandChange     = 1u << 30,     // the OS wrote the command register
  EhciLegCtlBarChange         = 1u << 31,     // the OS wrote BAR0
  EhciLegCtlAbsent            = 0xFFFFFFFF,   // nothing answers: the controller is gone
  EhciLegCtlServicedStatus    = EhciLegCtlUsbComplete | EhciLegCtlUsbError | EhciLegCtlPortChange |
                             EhciLegCtlHostSystemError,
  // Sources the module serves nothing for, but acknowledges: an enable the
  // operating system sets must not leave a status that fires for ever.
  EhciLegCtlUnservedUsbStatus = EhciLegCtlFrameRollover | EhciLegCtlAsyncAdvance,
  EhciLegCtlUnservedStatus    = EhciLegCtlCommandChange | EhciLegCtlBarChange,
  EhciLegCtlPendingStatus     = EhciLegCtlServicedStatus | EhciLegCtlUnservedUsbStatus | EhciLegCtlUnservedStatus,
};

// USBSTS: interrupt status, write 1 to clear.
enum : UINT32 {
  EhciUsbStsInterrupt       = 0x01,
  EhciUsbStsError           = 0x02,
  EhciUsbStsPortChange      = 0x04,
  EhciUsbStsFrameRollover   = 0x08,
  EhciUsbStsHostSystemError = 0x10,
  EhciUsbStsAsyncAdvance    = 0x20,
  EhciUsbStsAllServiced     = 0x17,
  EhciUsbStsUnserved        = EhciUsbStsFrameRollover | EhciUsbStsAsyncAdvance,
};

// Where a controller's register block may lie, and why one may not. The
// operating system places BAR0 (and so, at a start, the base the
// host-controller driver records): an access at an address it chose is
// made only once the whole block has passed every check.
typedef enum : UINT8 {
  EhciBlockAllowed            = 0,
  EhciBlockInFirstMiB         = 1,   // unassigned (0) or the legacy memory below 1 MiB
  EhciBlockAbove4GiB          = 2,   // beyond the reach of a 32-bit BAR
  EhciBlockInPciExpressWindow = 3,   // configuration space of every device
  EhciBlockOverChipset        = 4,   // the PCH's own registers (RCBA)
  EhciBlockInSmram            = 5,   // SMRAM, or beyond the processor's address width
  EhciBlockNotAnswering       = 6,   // the block passed, but memory or another device answers there
} EHCI_BLOCK_CHECK;

/**
  Reads USBLEGSUP at LegSup, the PCI Express address of the capability.
**/
UINT32
EhciReadLegSup (
  IN UINT64  LegSup
  );

/**
  Writes USBLEGSUP back with the bits of Clear cleared and those of Set set,
  in one read and one write.
**/
VOID
EhciChangeLegSup (
  IN UINT64  LegSup,
  IN UINT32  Clear,
  IN UINT32  Set
  );

/**
  Reads USBLEGCTLSTS of the capability at LegSup.
**/
UINT32
EhciReadLegCtlSts (
  IN UINT64  LegSup
  );

/**
  Writes USBLEGCTLSTS back with the bits of Clear cleared and those of Set
  set, in one read and one write. Status bits read as 1 are written back as
  1, so they are acknowledged too.
**/
VOID
EhciChangeLegCtlSts (
  IN UINT64  LegSup,
  IN UINT32  Clear,
  IN UINT32  Set
  );

/**
  Acknowledges the USBLEGCTLSTS status bits of Bits alone: LegCtlSts is the
  register as just read, whose enables are written back unchanged.
**/
VOID
EhciAcknowledgeLegCtlSts (
  IN UINT64  LegSup,
  IN UINT32  LegCtlSts,
  IN UINT32  Bits
  );

/**
  Switches off the SMIs whose status is in USBSTS (bits 0-5), acknowledging
  nothing: LegCtlSts is the register as just read. The ownership SMI stays,
  so the operating system can still take the controller.
**/
VOID
EhciDisableUsbSmis (
  IN UINT64  LegSup,
  IN UINT32  LegCtlSts
  );

/**
  Checks where the 1 KiB register block at Base may lie: above the first
  MiB, wholly below 4 GiB, outside the PCI Express window, clear of the
  PCH's registers and outside SMRAM and the processor's address width.
  Touches nothing at Base.
**/
EHCI_BLOCK_CHECK
EhciCheckRegisterBlock (
  IN UINT64  Base
  );

/**
  Acknowledges the USBSTS bits of Bits (write 1 to clear) at the controller
  whose operational registers start at OperationalBase, a base that has
  passed EhciCheckRegisterBlock.
**/
VOID
EhciClearUsbSts (
  IN UINTN   OperationalBase,
  IN UINT32  Bits
  );

/**
  Finds where the controller at PciAddress decodes its operational
  registers now. LegCtlSts is its USBLEGCTLSTS as just read: the USBSTS
  found at BAR0 must show the status bits it mirrors, or what answers
  there is not this controller.

  BAR0 is read once, and the value checked is the value used: it must
  pass EhciCheckRegisterBlock before USBSTS is read there.

  @retval TRUE   *OperationalBase holds BAR0's memory address.
  @retval FALSE  Memory space is off, BAR0 fails the check, or the
                 controller does not answer there; nothing was set.
**/
BOOLEAN
EhciReadDecodedOperationalBase (
  IN  UINT64  PciAddress,
  IN  UINT32  LegCtlSts,
  OUT UINT32  *OperationalBase
  );

/**
  TRUE when the controller answers at Base, a base that passes
  EhciCheckRegisterBlock: USBSTS read there shows exactly the status
  sources that LegCtlSts, its USBLEGCTLSTS as just read, mirrors, and none
  of its reserved bits. Reads nothing at a base that fails the check.
**/
BOOLEAN
EhciControllerAnswersAt (
  IN UINT32  Base,
  IN UINT32  LegCtlSts
  );

/**
  TRUE when the controller at PciAddress decodes its operational registers
  at Base now (memory space on, BAR0 there) and Base passes
  EhciCheckRegisterBlock. Reads the command register and BAR0 only.
**/
BOOLEAN
EhciDecodesAt (
  IN UINT64  PciAddress,
  IN UINT32  Base
  );

// A controller's memory window as servicing found it.
struct EHCI_MEMORY_WINDOW {
  UINT64     PciAddress;
  UINT16     Command;           // the command register as found
  UINT32     Bar0;              // BAR0 as found
  BOOLEAN    Opened;            // memory space was off: the window was opened for the servicing
  UINT32     OperationalBase;   // where the operational registers decode while it is open
  EHCI_BLOCK_CHECK    Refused;  // why no base could be used (EhciOpenMemoryWindow FALSE)
};

/**
  Makes the operational registers of the controller at PciAddress reachable:
  where memory space is on they are used where BAR0 puts them; where it is
  off, BAR0 is given RecordedBase and memory space and bus mastering are
  switched on until EhciRestoreMemoryWindow. A BAR0 that fails
  EhciCheckRegisterBlock, or where the controller does not answer, counts
  as memory space off; RecordedBase must pass the check before it is used.

  @retval TRUE   *Window says where the registers decode.
  @retval FALSE  Nothing answers at PciAddress (Window->Refused is
                 EhciBlockAllowed), or no base passes the check
                 (Window->Refused says why RecordedBase failed); nothing
                 was written.
**/
BOOLEAN
EhciOpenMemoryWindow (
  IN  UINT64              PciAddress,
  IN  UINT32              RecordedBase,
  IN  UINT32              LegCtlSts,
  OUT EHCI_MEMORY_WINDOW  *Window
  );

/**
  Opens the window of a controller that EhciOpenMemoryWindow found
  decoding at BAR0 (or is about to open): BAR0 is given RecordedBase, once
  it passes EhciCheckRegisterBlock, with memory space and bus mastering on,
  until EhciRestoreMemoryWindow.

  @retval TRUE   The window is open at RecordedBase.
  @retval FALSE  RecordedBase fails the check (Window->Refused says why);
                 nothing was written.
**/
BOOLEAN
EhciOpenWindowAt (
  IN OUT EHCI_MEMORY_WINDOW  *Window,
  IN     UINT32              RecordedBase
  );

/**
  Puts the command register and BAR0 back as EhciOpenMemoryWindow found
  them, if it had to open the window.
**/
VOID
EhciRestoreMemoryWindow (
  IN CONST EHCI_MEMORY_WINDOW  *Window
  );

/**
  Switches memory space off at the controller whose legacy-support
  capability is at LegSup if its BAR0 decodes over the register block at
  Base, where another controller's window is open: the operating system may
  have given that controller the address the other one was started at.
  Only one controller then answers there for the time of the servicing.

  @retval TRUE   Memory space was switched off; *Command holds the command
                 register as found, for EhciRestoreCommand.
  @retval FALSE  The controller does not decode there (or is gone); nothing
                 was written.
**/
BOOLEAN
EhciStepAside (
  IN  UINT64  LegSup,
  IN  UINT32  Base,
  OUT UINT16  *Command
  );

/**
  Writes back the command register that EhciStepAside found, at the
  controller whose legacy-support capability is at LegSup.
**/
VOID
EhciRestoreCommand (
  IN UINT64  LegSup,
  IN UINT16  Command
  );

#endif // CHIPSET_EHCI_LEGACY_SUPPORT_H_
