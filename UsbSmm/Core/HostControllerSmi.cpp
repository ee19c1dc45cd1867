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
  LegCtlUsbComplete       = 1u << 16,
  LegCtlUsbError          = 1u << 17,
  LegCtlPortChange        = 1u << 18,
  LegCtlHostSystemError   = 1u << 20,
  LegCtlOwnershipChange   = 1u << 29,
  LegCtlServicedStatus    = LegCtlUsbComplete | LegCtlUsbError | LegCtlPortChange | LegCtlHostSystemError,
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
  PciCommandAbsent      = 0xFFFF,   // nothing answers at the address
};

constexpr UINT32 PciBarMemoryMask = 0xFFFFFFF0;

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

// The status is acknowledged where the controller decodes now: the
// operating system (or a resource reassignment) may have moved BAR0 since
// the start, and a write to the old base reaches nothing, so the SMI would
// never let go. A controller whose memory space is off is given the
// recorded base and decoding for the time of its servicing only; one that
// reads all ones is gone and is not written to. A controller with nothing
// to service costs the one status read.
VOID
ServiceController (CONST USB_SMM_HC_ENTRY &Entry, UINT32 LegCtlSts)
{
  if (((LegCtlSts & LegCtlServicedStatus) == 0) || (Entry.HcRecord == NULL)) {
    return;
  }
  HC_RECORD_VIEW Record  = ReadHcRecord (Entry.HcRecord);
  UINT16         Command = PciExpressRead16 (Record.PciAddress + PciCommandRegister);
  if (Command == PciCommandAbsent) {
    return;
  }
  UINT32         Bar0    = PciExpressRead32 (Record.PciAddress + PciBar0Register);
  BOOLEAN        Opened  = (Command & PciCommandMemorySpace) == 0;
  UINT32         Base    = Bar0 & PciBarMemoryMask;

  if (Opened) {
    Base = Record.OperationalBase;
    PciExpressWrite32 (Record.PciAddress + PciBar0Register, Record.OperationalBase);
    PciExpressWrite16 (Record.PciAddress + PciCommandRegister,
                       (UINT16)(Command | PciCommandMemorySpace | PciCommandBusMaster));
  }
  ServiceControllerStatus (Entry, LegCtlSts, Base);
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
    UINT32 Base = 0;
    if ((Entry.HcRecord != NULL) && ReadDecodedOperationalBase (ReadHcRecord (Entry.HcRecord).PciAddress, &Base)) {
      MmioWrite32 (Base + UsbStsOffset, UsbStsAllServiced);
    }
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
  // After the hand-off no entry is in use, so nothing here would ever
  // service these controllers again.
  UINT64 HandedOff[UsbSmmMaxHostControllers];
  UINTN  Count = CollectLegacyControllers (HandedOff);

  StopLegacyUsb (LegacyStopHandoff);
  ReleaseControllers (HandedOff, Count);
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
