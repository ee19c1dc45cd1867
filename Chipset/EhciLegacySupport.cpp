// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Every access of the module to an EHCI controller's registers.
**/
#include "Chipset/EhciLegacySupport.h"
#include "Platform/IoLib.h"
#include "Platform/PciExpressLib.h"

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
constexpr UINT32  LegacyMemoryTop      = 0x100000;   // the first MiB is memory and legacy ranges, never a BAR

// BAR0 may name an address where the controller's registers do not answer
// (memory, the PCI Express window, another device): the operating system
// can put it anywhere. A base in the first MiB (0 among them: unassigned)
// is memory; elsewhere USBSTS read there must show every status bit that
// the controller's own mirror in USBLEGCTLSTS shows. Otherwise what
// answers at Base is not this controller, and nothing is written there.
BOOLEAN
ControllerAnswersAt (
  IN UINT32  Base,
  IN UINT32  LegCtlSts
  )
{
  if (Base < LegacyMemoryTop) {
    return FALSE;
  }
  UINT32 Mirror = (LegCtlSts >> LegCtlStsMirrorShift) & UsbStsMirrored;
  UINT32 UsbSts = MmioRead32 ((UINTN)Base + UsbStsOffset);

  return (UsbSts != 0xFFFFFFFF) && ((UsbSts & Mirror) == Mirror);
}

} // namespace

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
  if (!ControllerAnswersAt (Base, LegCtlSts)) {
    return FALSE;                       // unassigned (0: address 0 is memory) or somebody else's
  }
  *OperationalBase = Base;
  return TRUE;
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

  if (Command == PciCommandAbsent) {
    return FALSE;
  }
  Window->PciAddress      = PciAddress;
  Window->Command         = Command;
  Window->Bar0            = PciExpressRead32 (PciAddress + PciBar0Register);
  Window->OperationalBase = Window->Bar0 & PciBarMemoryMask;
  // A BAR0 of 0 is unassigned (address 0 is memory), and one where the
  // controller does not answer decodes nothing of it: both are opened like
  // memory space that is off.
  // clang-format off
  Window->Opened          = ((Command & PciCommandMemorySpace) == 0) ||
                            !ControllerAnswersAt (Window->OperationalBase, LegCtlSts);
  // clang-format on
  if (Window->Opened) {
    Window->OperationalBase = RecordedBase;
    PciExpressWrite32 (PciAddress + PciBar0Register, RecordedBase);
    PciExpressWrite16 (PciAddress + PciCommandRegister, (UINT16)(Command | PciCommandMemorySpace | PciCommandBusMaster));
  }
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
  // start in the same block.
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
