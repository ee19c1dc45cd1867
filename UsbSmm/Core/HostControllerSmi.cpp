/** @file
  The EHCI legacy-support SMIs while the module owns the host controllers:
  interrupt status cleared, port changes and finished transfers passed to
  the host-controller driver, and the ownership semaphores followed. An
  operating-system request for a controller hands all of them over.

  Caution: ServiceHostControllers (through HcSmiHandler) acts on register
  values that the operating system and the controllers set. They are only
  tested as bits; every address used comes from the HcTable entries and
  records that the host-controller driver filled in SMRAM.
**/
#include "Chipset/Pch.h"
#include "Platform/BaseMemoryLib.h"
#include "Platform/IoLib.h"
#include "Platform/PciExpressLib.h"
#include "UsbSmmCore.h"

namespace {

enum : UINT32 {
  LegSupBiosOwned         = 1u << 16,
  LegSupOsOwned           = 1u << 24,
  LegCtlSmiEnables        = 0x0000E03F,   // bits 0-5 and 13-15
  LegCtlUsbComplete       = 1u << 16,
  LegCtlUsbError          = 1u << 17,
  LegCtlPortChange        = 1u << 18,
  LegCtlHostSystemError   = 1u << 20,
  LegCtlOwnershipChange   = 1u << 29,
};

enum : UINT32 {
  UsbStsInterrupt       = 0x01,
  UsbStsError           = 0x02,
  UsbStsPortChange      = 0x04,
  UsbStsHostSystemError = 0x10,
  UsbStsAllServiced     = 0x17,
};

enum : UINT16 {
  PciCommandMemorySpace = 0x0002,
  PciCommandBusMaster   = 0x0004,
};

constexpr UINTN  PciCommandRegister = 0x04;
constexpr UINTN  PciBar0Register    = 0x10;
constexpr UINTN  LegCtlStsOffset    = 4;
constexpr UINTN  UsbStsOffset       = 4;

struct HC_RECORD_VIEW {
  UINT64    PciAddress;
  UINT32    OperationalBase;
};

BOOLEAN
IsServiced (UINTN Index)
{
  return (gUsbSmmCore.HcTable[Index].ControllerHandle != NULL) &&
         (gUsbSmmCore.ControllerDescriptors[Index].LegacyManaged == 1);
}

// The two fields this module reads of the host-controller driver's record.
HC_RECORD_VIEW
ReadHcRecord (CONST VOID *HcRecord)
{
  HC_RECORD_VIEW View = {};
  CopyMem (&View.PciAddress, (CONST UINT8 *)HcRecord + HcRecordPciAddressOffset, sizeof (View.PciAddress));
  CopyMem (&View.OperationalBase, (CONST UINT8 *)HcRecord + HcRecordOperationalBaseOffset, sizeof (View.OperationalBase));
  return View;
}

UINT32
ReadLegCtlSts (CONST USB_SMM_HC_ENTRY &Entry)
{
  return PciExpressRead32 (Entry.LegacySupportAddress + LegCtlStsOffset);
}

// Clears the interrupt status the SMI came for, then lets the driver work.
VOID
ServiceControllerStatus (CONST USB_SMM_HC_ENTRY &Entry, UINT32 LegCtlSts, UINT32 OperationalBase)
{
  UINTN UsbSts = OperationalBase + UsbStsOffset;

  if ((LegCtlSts & LegCtlHostSystemError) != 0) {
    MmioWrite32 (UsbSts, UsbStsHostSystemError);
  }
  if ((LegCtlSts & LegCtlUsbError) != 0) {
    MmioWrite32 (UsbSts, UsbStsError);
  }
  if ((LegCtlSts & LegCtlPortChange) != 0) {
    MmioWrite32 (UsbSts, UsbStsPortChange);
    if (gUsbSmmCore.PortChange != NULL) {
      gUsbSmmCore.PortChange (NULL, Entry.PortChangeContext);
    }
  }
  if ((LegCtlSts & LegCtlUsbComplete) != 0) {
    MmioWrite32 (UsbSts, UsbStsInterrupt);
    if (gUsbSmmCore.HcTransferComplete != NULL) {
      gUsbSmmCore.HcTransferComplete (NULL, Entry.HcRecord);
    }
  }
}

// A controller whose memory space is off is given its BAR and decoding for
// the time of its servicing only.
VOID
ServiceController (CONST USB_SMM_HC_ENTRY &Entry, UINT32 LegCtlSts)
{
  if (Entry.HcRecord == NULL) {
    return;
  }
  HC_RECORD_VIEW Record  = ReadHcRecord (Entry.HcRecord);
  UINT16         Command = PciExpressRead16 (Record.PciAddress + PciCommandRegister);
  UINT32         Bar0    = PciExpressRead32 (Record.PciAddress + PciBar0Register);
  BOOLEAN        Opened  = (Command & PciCommandMemorySpace) == 0;

  if (Opened) {
    PciExpressWrite32 (Record.PciAddress + PciBar0Register, Record.OperationalBase);
    PciExpressWrite16 (Record.PciAddress + PciCommandRegister,
                       (UINT16)(Command | PciCommandMemorySpace | PciCommandBusMaster));
  }
  ServiceControllerStatus (Entry, LegCtlSts, Record.OperationalBase);
  if (Opened) {
    PciExpressWrite16 (Record.PciAddress + PciCommandRegister, Command);
    PciExpressWrite32 (Record.PciAddress + PciBar0Register, Bar0);
  }
}

VOID
AcknowledgeOwnershipChanges ()
{
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (!IsServiced (Index)) {
      continue;
    }
    CONST USB_SMM_HC_ENTRY &Entry = gUsbSmmCore.HcTable[Index];
    PciExpressWrite32 (Entry.LegacySupportAddress + LegCtlStsOffset, ReadLegCtlSts (Entry) | LegCtlOwnershipChange);
    MmioWrite32 (Entry.OperationalBase + UsbStsOffset, UsbStsAllServiced);
  }
}

// After the hand-off no entry is in use, so nothing here would ever service
// these controllers again: clear their pending ownership change, give up the
// BIOS-owned semaphore, and switch their SMIs off, or the SMI would fire
// forever.
VOID
ReleaseHandedOffControllers (CONST UINT64 *LegacySupport, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT64 LegSup = LegacySupport[Index];
    UINT32 LegCtl = PciExpressRead32 (LegSup + LegCtlStsOffset);
    PciExpressWrite32 (LegSup + LegCtlStsOffset, (LegCtl & ~LegCtlSmiEnables) | LegCtlOwnershipChange);
    PciExpressWrite32 (LegSup, PciExpressRead32 (LegSup) & ~LegSupBiosOwned);
  }
}

BOOLEAN
OperatingSystemRequests ()
{
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (!IsServiced (Index)) {
      continue;
    }
    UINT32 LegSup = PciExpressRead32 (gUsbSmmCore.HcTable[Index].LegacySupportAddress);
    if ((LegSup & (LegSupOsOwned | LegSupBiosOwned)) == (LegSupOsOwned | LegSupBiosOwned)) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID
HandOffToOperatingSystem ()
{
  UINT64 HandedOff[UsbSmmMaxHostControllers];
  UINTN  Count = 0;

  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (IsServiced (Index)) {
      HandedOff[Count++] = gUsbSmmCore.HcTable[Index].LegacySupportAddress;
    }
  }
  StopLegacyUsb (LegacyStopHandoff);
  ReleaseHandedOffControllers (HandedOff, Count);
  if (gSetupOptions.Usb3Setting == Usb3SettingEnabled) {
    PchUsb3HandoffHook ();
  }
}

VOID
TakeBackFromOperatingSystem ()
{
  StartLegacyUsb ();
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (!IsServiced (Index)) {
      continue;
    }
    UINT64 LegSup = gUsbSmmCore.HcTable[Index].LegacySupportAddress;
    PciExpressWrite32 (LegSup, (PciExpressRead32 (LegSup) & ~LegSupOsOwned) | LegSupBiosOwned);
  }
}

} // namespace

VOID
HandleOwnershipChange ()
{
  if (OperatingSystemRequests ()) {
    HandOffToOperatingSystem ();
  } else {
    TakeBackFromOperatingSystem ();
  }
}

VOID
ServiceHostControllers ()
{
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (!IsServiced (Index)) {
      continue;
    }
    CONST USB_SMM_HC_ENTRY &Entry  = gUsbSmmCore.HcTable[Index];
    UINT32                 LegCtl  = ReadLegCtlSts (Entry);
    if ((LegCtl & LegCtlOwnershipChange) != 0) {
      HandleOwnershipChange ();
      AcknowledgeOwnershipChanges ();
      return;                       // the controllers after this one wait for the next SMI
    }
    ServiceController (Entry, LegCtl);
  }
}
