// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  What the module and the operating system share of an EHCI controller: the
  address its operational registers decode at now, and the BIOS-owned
  semaphore with the SMI enables that go with it.

  Caution: every register read here is the operating system's to change at
  any time (BAR0, the command register, the semaphores); a controller that
  is gone reads all ones. The values are only tested as bits, and an
  operational base is used only while memory space decodes it.
**/
#include "Platform/PciExpressLib.h"
#include "UsbSmmCore.h"

namespace {

enum : UINT32 {
  LegSupBiosOwned   = 1u << 16,
  LegSupOsOwned     = 1u << 24,
  LegCtlSmiEnables  = 0x0000E03F,   // bits 0-5 and 13-15
  LegCtlOwnershipChange = 1u << 29,
  LegSupAbsent      = 0xFFFFFFFF,
};

constexpr UINTN   PciCommandRegister     = 0x04;
constexpr UINTN   PciBar0Register        = 0x10;
constexpr UINTN   LegCtlStsOffset        = 4;
constexpr UINT16  PciCommandMemorySpace  = 0x0002;
constexpr UINT16  PciCommandAbsent       = 0xFFFF;   // nothing answers at the address
constexpr UINT32  PciBarMemoryMask       = 0xFFFFFFF0;

} // namespace

BOOLEAN
ReadDecodedOperationalBase (
  IN  UINT64  PciAddress,
  OUT UINT32  *OperationalBase
  )
{
  UINT16 Command = PciExpressRead16 (PciAddress + PciCommandRegister);

  if ((Command == PciCommandAbsent) || ((Command & PciCommandMemorySpace) == 0)) {
    return FALSE;
  }
  *OperationalBase = PciExpressRead32 (PciAddress + PciBar0Register) & PciBarMemoryMask;
  return TRUE;
}

UINTN
CollectLegacyControllers (
  OUT UINT64  *LegacySupport
  )
{
  UINTN Count = 0;

  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if ((gUsbSmmCore.HcTable[Index].ControllerHandle != NULL) &&
        (gUsbSmmCore.ControllerDescriptors[Index].LegacyManaged == 1))
    {
      LegacySupport[Count++] = gUsbSmmCore.HcTable[Index].LegacySupportAddress;
    }
  }
  return Count;
}

// Nothing in the module services a controller it has stopped: its pending
// ownership change is cleared, its SMIs go off (an enabled source nobody
// acknowledges would fire forever) and the BIOS-owned semaphore is given
// up, so an operating system that claims it has it at once.
VOID
ReleaseControllers (
  IN CONST UINT64  *LegacySupport,
  IN UINTN         Count
  )
{
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT64 LegSup = LegacySupport[Index];
    UINT32 LegCtl = PciExpressRead32 (LegSup + LegCtlStsOffset);
    PciExpressWrite32 (LegSup + LegCtlStsOffset, (LegCtl & ~LegCtlSmiEnables) | LegCtlOwnershipChange);
    PciExpressWrite32 (LegSup, PciExpressRead32 (LegSup) & ~LegSupBiosOwned);
  }
}

// A controller the module has run before keeps its USBLEGSUP address in
// its entry; one never run has none, and no operating system can own it yet.
// One that reads all ones is gone and says nothing about its owner.
BOOLEAN
OperatingSystemOwnsController (
  IN UINTN  Index
  )
{
  UINT64 LegSup = gUsbSmmCore.HcTable[Index].LegacySupportAddress;

  if ((gUsbSmmCore.ControllerDescriptors[Index].LegacyManaged != 1) || (LegSup == 0)) {
    return FALSE;
  }
  UINT32 Value = PciExpressRead32 (LegSup);
  return (Value != LegSupAbsent) && ((Value & LegSupOsOwned) != 0);
}
