// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Every access of the module to an EHCI controller's registers.
**/
#include "Chipset/EhciLegacySupport.h"
#include "Chipset/Pch.h"
#include "Platform/IoLib.h"
#include "Platform/PciExpressLib.h"
#include "Platform/PciExpressWindow.h"
#include "Platform/SmmMemLib.h"

namespace {

constexpr UINTN   PciCommandRegister     = 0x04;
constexpr UINTN   PciBar0Register        = 0x10;
constexpr UINTN   LegCtlStsOffset        = 4;
constexpr UINTN   UsbStsOffset           = 4;
constexpr UINT16  PciCommandMemorySpace  = 0x0002;
constexpr UINT16  PciCommandBusMaster    = 0x0004;
constexpr UINT16  PciCommandAbsent       = 0xFFFF;   // nothing answers at the address
constexpr UINT32  PciBarMemoryMask       = 0xFFFFFFF0;
constexpr UINT32  EhciRegisterBlockSize  = 0x400;        // the PCH's EHCI memory BAR: 1 KiB
constexpr UINT64  PciFunctionSpaceMask   = 0xFFF;        // a function's 4 KiB of PCI Express configuration space

} // namespace

UINT32
EhciReadLegSup (
  IN UINT64  LegSup
  )
{
  return PciExpressRead32 (LegSup);
}

VOID
EhciChangeLegSup (
  IN UINT64  LegSup,
  IN UINT32  Clear,
  IN UINT32  Set
  )
{
  PciExpressWrite32 (LegSup, (PciExpressRead32 (LegSup) & ~Clear) | Set);
}

UINT32
EhciReadLegCtlSts (
  IN UINT64  LegSup
  )
{
  return PciExpressRead32 (LegSup + LegCtlStsOffset);
}

VOID
EhciChangeLegCtlSts (
  IN UINT64  LegSup,
  IN UINT32  Clear,
  IN UINT32  Set
  )
{
  PciExpressWrite32 (LegSup + LegCtlStsOffset, (PciExpressRead32 (LegSup + LegCtlStsOffset) & ~Clear) | Set);
}

VOID
EhciAcknowledgeLegCtlSts (
  IN UINT64  LegSup,
  IN UINT32  LegCtlSts,
  IN UINT32  Bits
  )
{
  PciExpressWrite32 (LegSup + LegCtlStsOffset, (LegCtlSts & EhciLegCtlSmiEnables) | Bits);
}

VOID
EhciDisableUsbSmis (
  IN UINT64  LegSup,
  IN UINT32  LegCtlSts
  )
{
  PciExpressWrite32 (LegSup + LegCtlStsOffset, LegCtlSts & EhciLegCtlSmiEnables & ~EhciLegCtlUsbSmiEnables);
}

namespace {

constexpr UINT64  LegacyMemoryTop = 0x100000;      // the first MiB is memory and legacy ranges, never a BAR
constexpr UINT64  Bar32Top        = 0x100000000;   // a 32-bit BAR reaches no further

BOOLEAN
BlocksOverlap (
  IN UINT64  Base,
  IN UINT64  Start,
  IN UINT64  Size
  )
{
  return (Base < Start + Size) && (Start < Base + EhciRegisterBlockSize);
}

} // namespace

EHCI_BLOCK_CHECK
EhciCheckRegisterBlock (
  IN UINT64  Base
  )
{
  if (Base < LegacyMemoryTop) {
    return EhciBlockInFirstMiB;
  }
  if ((Base >= Bar32Top) || (Bar32Top - Base < EhciRegisterBlockSize)) {
    return EhciBlockAbove4GiB;
  }
  if (BlocksOverlap (Base, PlatformPciExpressBase (), PlatformPciExpressSize ())) {
    return EhciBlockInPciExpressWindow;
  }
  if (PchRegistersOverlap (Base, EhciRegisterBlockSize)) {
    return EhciBlockOverChipset;
  }
  if (!SmmIsBufferOutsideSmmValid (Base, EhciRegisterBlockSize)) {
    return EhciBlockInSmram;
  }
  return EhciBlockAllowed;
}

VOID
EhciClearUsbSts (
  IN UINTN   OperationalBase,
  IN UINT32  Bits
  )
{
  MmioWrite32 (OperationalBase + UsbStsOffset, Bits);
}

namespace {

// USBLEGCTLSTS bits 16-21 mirror USBSTS bits 0-5 of the controller itself.
constexpr UINT32  LegCtlStsMirrorShift = 16;
constexpr UINT32  UsbStsMirrored       = 0x3F;

// USBSTS bits that read 0 on every controller: all but the six interrupt
// sources and the four schedule and halt states (bits 12-15).
constexpr UINT32  UsbStsReserved       = 0xFFFF0FC0;

} // namespace

// BAR0 may name any address: the operating system can put it anywhere. It
// is first checked as an address (EhciCheckRegisterBlock: nothing is read
// at a base that fails); then USBSTS read there must show exactly the
// status sources that the controller's own mirror in USBLEGCTLSTS shows,
// and none of its reserved bits. Otherwise what answers at Base is some
// other device, or memory that lies over the BAR (the memory controller
// claims its own ranges first), and nothing is written there.
BOOLEAN
EhciControllerAnswersAt (
  IN UINT32  Base,
  IN UINT32  LegCtlSts
  )
{
  if (EhciCheckRegisterBlock (Base) != EhciBlockAllowed) {
    return FALSE;
  }
  UINT32 Mirror = (LegCtlSts >> LegCtlStsMirrorShift) & UsbStsMirrored;
  UINT32 UsbSts = MmioRead32 ((UINTN)Base + UsbStsOffset);

  return ((UsbSts & UsbStsReserved) == 0) && ((UsbSts & UsbStsMirrored) == Mirror);
}

BOOLEAN
EhciReadDecodedOperationalBase (
  IN  UINT64  PciAddress,
  IN  UINT32  LegCtlSts,
  OUT UINT32  *OperationalBase
  )
{
  UINT16 Command = PciExpressRead16 (PciAddress + PciCommandRegister);

  if ((Command == PciCommandAbsent) || ((Command & PciCommandMemorySpace) == 0)) {
    return FALSE;
  }
  UINT32 Base = PciExpressRead32 (PciAddress + PciBar0Register) & PciBarMemoryMask;
  if (!EhciControllerAnswersAt (Base, LegCtlSts)) {
    return FALSE;                       // where no controller's registers may lie, or somebody else's
  }
  *OperationalBase = Base;
  return TRUE;
}

BOOLEAN
EhciDecodesAt (
  IN UINT64  PciAddress,
  IN UINT32  Base
  )
{
  UINT16 Command = PciExpressRead16 (PciAddress + PciCommandRegister);

  if ((Command == PciCommandAbsent) || ((Command & PciCommandMemorySpace) == 0)) {
    return FALSE;
  }
  if ((PciExpressRead32 (PciAddress + PciBar0Register) & PciBarMemoryMask) != Base) {
    return FALSE;
  }
  return EhciCheckRegisterBlock (Base) == EhciBlockAllowed;
}

BOOLEAN
EhciOpenMemoryWindow (
  IN  UINT64              PciAddress,
  IN  UINT32              RecordedBase,
  IN  UINT32              LegCtlSts,
  OUT EHCI_MEMORY_WINDOW  *Window
  )
{
  UINT16 Command = PciExpressRead16 (PciAddress + PciCommandRegister);

  Window->Refused = EhciBlockAllowed;
  if (Command == PciCommandAbsent) {
    return FALSE;
  }
  Window->PciAddress      = PciAddress;
  Window->Command         = Command;
  Window->Bar0            = PciExpressRead32 (PciAddress + PciBar0Register);
  Window->OperationalBase = Window->Bar0 & PciBarMemoryMask;
  // A BAR0 where no controller's registers may lie (0, unassigned, among
  // them), and one where the controller does not answer, decode nothing of
  // it: both are opened like memory space that is off.
  Window->Opened = FALSE;
  if (((Command & PciCommandMemorySpace) == 0) || !EhciControllerAnswersAt (Window->OperationalBase, LegCtlSts)) {
    return EhciOpenWindowAt (Window, RecordedBase);
  }
  return TRUE;
}

BOOLEAN
EhciOpenWindowAt (
  IN OUT EHCI_MEMORY_WINDOW  *Window,
  IN     UINT32              RecordedBase
  )
{
  // The recorded base came from BAR0 too, when the controller started.
  Window->Refused = EhciCheckRegisterBlock (RecordedBase);
  if (Window->Refused != EhciBlockAllowed) {
    return FALSE;
  }
  Window->Opened          = TRUE;
  Window->OperationalBase = RecordedBase;
  PciExpressWrite32 (Window->PciAddress + PciBar0Register, RecordedBase);
  PciExpressWrite16 (Window->PciAddress + PciCommandRegister, (UINT16)(Window->Command | PciCommandMemorySpace | PciCommandBusMaster));
  return TRUE;
}

VOID
EhciRestoreMemoryWindow (
  IN CONST EHCI_MEMORY_WINDOW  *Window
  )
{
  if (Window->Opened) {
    PciExpressWrite16 (Window->PciAddress + PciCommandRegister, Window->Command);
    PciExpressWrite32 (Window->PciAddress + PciBar0Register, Window->Bar0);
  }
}

BOOLEAN
EhciStepAside (
  IN  UINT64  LegSup,
  IN  UINT32  Base,
  OUT UINT16  *Command
  )
{
  UINT64 PciAddress = LegSup & ~PciFunctionSpaceMask;
  UINT16 Found      = PciExpressRead16 (PciAddress + PciCommandRegister);

  if ((Found == PciCommandAbsent) || ((Found & PciCommandMemorySpace) == 0)) {
    return FALSE;
  }
  UINT32 Bar0 = PciExpressRead32 (PciAddress + PciBar0Register) & PciBarMemoryMask;
  // Both blocks are aligned to their size, so they overlap only where they
  // start in the same block. Only the command register is written, never
  // anything at Bar0.
  if ((Bar0 == 0) || ((Bar0 ^ Base) >= EhciRegisterBlockSize)) {
    return FALSE;
  }
  *Command = Found;
  PciExpressWrite16 (PciAddress + PciCommandRegister, (UINT16)(Found & ~PciCommandMemorySpace));
  return TRUE;
}

VOID
EhciRestoreCommand (
  IN UINT64  LegSup,
  IN UINT16  Command
  )
{
  PciExpressWrite16 ((LegSup & ~PciFunctionSpaceMask) + PciCommandRegister, Command);
}
