// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The EHCI legacy-support SMIs while the module owns the host controllers:
  interrupt status cleared, port changes and finished transfers passed to
  the host-controller driver, and the ownership semaphores followed. An
  operating-system request for a controller hands all of them over.

  Caution: ServiceHostControllers (through HcSmiHandler) acts on register
  values that the operating system and the controllers set. They are only
  tested as bits, but for BAR0 and the base the host-controller driver
  recorded from it at the start: either is used only once the whole
  register block has passed EhciCheckRegisterBlock (never in SMRAM, the
  PCI Express window, the chipset's registers or the first MiB). A
  controller with no base that passes has its USB SMIs switched off and is
  left alone until emulation starts again; the others go on.
**/
#include "Chipset/EhciLegacySupport.h"
#include "Chipset/Pch.h"
#include "Platform/BaseMemoryLib.h"
#include "UsbSmmCore.h"

HC_REFUSAL_STATE  gHcRefusals;

namespace {

struct HC_RECORD_VIEW {
  UINT64    PciAddress;
  UINT32    OperationalBase;
};

// The two fields this module reads of the host-controller driver's record.
// They may be unaligned; the compiler's own copy reads them in place, as it
// runs on every controller with something to service.
HC_RECORD_VIEW
ReadHcRecord (CONST VOID *HcRecord)
{
  HC_RECORD_VIEW View = {};
  __builtin_memcpy (&View.PciAddress, (CONST UINT8 *)HcRecord + HcRecordPciAddressOffset, sizeof (View.PciAddress));
  __builtin_memcpy (&View.OperationalBase, (CONST UINT8 *)HcRecord + HcRecordOperationalBaseOffset, sizeof (View.OperationalBase));
  return View;
}

// The first status the servicing acknowledges (host system error, error,
// port change, completion, then those nobody serves), as its USBLEGCTLSTS
// mirror bit.
UINT32
FirstStatus (UINT32 LegCtlSts)
{
  if ((LegCtlSts & EhciLegCtlHostSystemError) != 0) {
    return EhciLegCtlHostSystemError;
  }
  if ((LegCtlSts & EhciLegCtlUsbError) != 0) {
    return EhciLegCtlUsbError;
  }
  if ((LegCtlSts & EhciLegCtlPortChange) != 0) {
    return EhciLegCtlPortChange;
  }
  if ((LegCtlSts & EhciLegCtlUsbComplete) != 0) {
    return EhciLegCtlUsbComplete;
  }
  return LegCtlSts & EhciLegCtlUnservedUsbStatus;
}

// The first acknowledgement is read back in configuration space: memory may
// lie over the base (the memory controller claims its own ranges first) and
// show just the status the mirror shows, and the status would then never
// clear. FALSE: it did not reach the controller, and nothing else was done.
BOOLEAN
FirstAcknowledgementReaches (UINT64 LegSup, UINT32 First, UINT32 OperationalBase)
{
  EhciClearUsbSts (OperationalBase, First >> 16);
  return (EhciReadLegCtlSts (LegSup) & First) == 0;
}

// Clears the interrupt status the SMI came for, but the first status,
// already acknowledged, then lets the driver work.
VOID
ServiceControllerStatus (CONST USB_SMM_HC_ENTRY &Entry, UINT32 LegCtlSts, UINT32 First, UINT32 OperationalBase)
{
  UINT32 Ack = LegCtlSts & ~First;

  if ((Ack & EhciLegCtlHostSystemError) != 0) {
    EhciClearUsbSts (OperationalBase, EhciUsbStsHostSystemError);
  }
  if ((Ack & EhciLegCtlUsbError) != 0) {
    EhciClearUsbSts (OperationalBase, EhciUsbStsError);
  }
  if ((LegCtlSts & EhciLegCtlPortChange) != 0) {
    if ((Ack & EhciLegCtlPortChange) != 0) {
      EhciClearUsbSts (OperationalBase, EhciUsbStsPortChange);
    }
    if (gUsbSmmCore.PortChange != NULL) {
      gUsbSmmCore.PortChange (NULL, Entry.PortChangeContext);
    }
  }
  if ((LegCtlSts & EhciLegCtlUsbComplete) != 0) {
    if ((Ack & EhciLegCtlUsbComplete) != 0) {
      EhciClearUsbSts (OperationalBase, EhciUsbStsInterrupt);
    }
    if (gUsbSmmCore.HcTransferComplete != NULL) {
      gUsbSmmCore.HcTransferComplete (NULL, Entry.HcRecord);
    }
  }
  // Frame list rollover and async advance are nobody's here; an OS that
  // enabled their SMIs would otherwise see them fire for ever.
  if ((Ack & EhciLegCtlUnservedUsbStatus) != 0) {
    EhciClearUsbSts (OperationalBase, (Ack >> 16) & EhciUsbStsUnserved);
  }
}

// No base of this controller may be touched: it is left as if it had
// vanished, with nothing acknowledged at any address, and its USB SMIs are
// switched off in configuration space so that its pending status cannot
// fire again and again. Its ownership SMI stays, for the OS's hand-off.
VOID
RefuseController (UINTN Index, UINT32 LegCtlSts, EHCI_BLOCK_CHECK Reason)
{
  EhciDisableUsbSmis (gUsbSmmCore.HcTable[Index].LegacySupportAddress, LegCtlSts);
  gHcRefusals.Reason[Index] = Reason;
}

// The controllers that stepped aside while one controller's window was open.
struct STEPPED_ASIDE {
  UINT64    LegSup[UsbSmmMaxHostControllers];
  UINT16    Command[UsbSmmMaxHostControllers];
  UINTN     Count;
};

// The operating system may have given the recorded base to another of the
// platform's controllers, one the module runs or one the OS owns, after
// moving this one away or switching it off: while this one's window is open
// there, that one stops decoding, or the status would be acknowledged at
// the wrong controller and this one's SMI would never let go. Every
// controller the module has run keeps its USBLEGSUP address in its entry.
VOID
StepOthersAside (UINTN Index, UINT32 Base, STEPPED_ASIDE *Aside)
{
  for (UINTN Other = 0; Other < UsbSmmMaxHostControllers; Other++) {
    UINT64 LegSup = gUsbSmmCore.HcTable[Other].LegacySupportAddress;
    if ((Other == Index) || (LegSup == 0)) {
      continue;
    }
    if (EhciStepAside (LegSup, Base, &Aside->Command[Aside->Count])) {
      Aside->LegSup[Aside->Count++] = LegSup;
    }
  }
}

VOID
StepOthersBack (CONST STEPPED_ASIDE &Aside)
{
  for (UINTN Stepped = 0; Stepped < Aside.Count; Stepped++) {
    EhciRestoreCommand (Aside.LegSup[Stepped], Aside.Command[Stepped]);
  }
}

// The window is open at the recorded base. Memory may lie over it too, or
// a device the module does not know: the status would never reach the
// controller, which is then left alone. The window's own writes (BAR0, the
// command register) raise the change statuses of an OS that enabled their
// SMIs; they are acknowledged with it closed.
VOID
ServiceThroughWindow (UINTN Index, UINT32 LegCtlSts, UINT32 First, EHCI_MEMORY_WINDOW *Window)
{
  CONST USB_SMM_HC_ENTRY &Entry = gUsbSmmCore.HcTable[Index];
  STEPPED_ASIDE          Aside;

  Aside.Count = 0;
  StepOthersAside (Index, Window->OperationalBase, &Aside);
  BOOLEAN Reached = EhciControllerAnswersAt (Window->OperationalBase, LegCtlSts) &&
                    FirstAcknowledgementReaches (Entry.LegacySupportAddress, First, Window->OperationalBase);
  if (Reached) {
    ServiceControllerStatus (Entry, LegCtlSts, First, Window->OperationalBase);
  }
  EhciRestoreMemoryWindow (Window);
  StepOthersBack (Aside);
  if ((LegCtlSts & EhciLegCtlChangeSmiEnables) != 0) {
    EhciAcknowledgeLegCtlSts (Entry.LegacySupportAddress, LegCtlSts, EhciLegCtlUnservedStatus);
  }
  if (!Reached) {
    RefuseController (Index, LegCtlSts, EhciBlockNotAnswering);
  }
}

// The status is acknowledged where the controller decodes now: the
// operating system (or a resource reassignment) may have moved BAR0 since
// the start, and a write to the old base reaches nothing, so the SMI would
// never let go. A controller whose memory space is off is given the
// recorded base and decoding for the time of its servicing only, and so is
// one whose BAR0 is unassigned (0: address 0 is memory); one that reads all
// ones is gone and is not written to. A controller with nothing to service
// costs the one status read.
VOID
ServiceController (UINTN Index, UINT32 LegCtlSts)
{
  if ((LegCtlSts & EhciLegCtlPendingStatus) == 0) {
    return;                             // the one status read is all an idle controller costs
  }
  CONST USB_SMM_HC_ENTRY &Entry  = gUsbSmmCore.HcTable[Index];
  UINT64                 LegSup  = Entry.LegacySupportAddress;
  if ((LegCtlSts & EhciLegCtlUnservedStatus) != 0) {
    EhciAcknowledgeLegCtlSts (LegSup, LegCtlSts, LegCtlSts & EhciLegCtlUnservedStatus);
  }
  if (gHcRefusals.Reason[Index] != EhciBlockAllowed) {
    if ((LegCtlSts & EhciLegCtlUsbSmiEnables) != 0) {
      EhciDisableUsbSmis (LegSup, LegCtlSts);   // the OS turned them on again
    }
    return;
  }
  UINT32 First = FirstStatus (LegCtlSts);
  if ((First == 0) || (Entry.HcRecord == NULL)) {
    return;
  }
  HC_RECORD_VIEW      Record = ReadHcRecord (Entry.HcRecord);
  EHCI_MEMORY_WINDOW  Window;
  if (!EhciOpenMemoryWindow (Record.PciAddress, Record.OperationalBase, LegCtlSts, &Window)) {
    if (Window.Refused != EhciBlockAllowed) {
      RefuseController (Index, LegCtlSts, Window.Refused);
    }
    return;
  }
  if (!Window.Opened) {
    if (FirstAcknowledgementReaches (LegSup, First, Window.OperationalBase)) {
      ServiceControllerStatus (Entry, LegCtlSts, First, Window.OperationalBase);
      return;
    }
    // BAR0 showed the status but is not the controller: the recorded base.
    if (!EhciOpenWindowAt (&Window, Record.OperationalBase)) {
      RefuseController (Index, LegCtlSts, Window.Refused);
      return;
    }
  }
  ServiceThroughWindow (Index, LegCtlSts, First, &Window);
}

VOID
AcknowledgeOwnershipChanges ()
{
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (!IsLegacyController (Index)) {
      continue;
    }
    CONST USB_SMM_HC_ENTRY &Entry = gUsbSmmCore.HcTable[Index];
    UINT32 LegCtl  = EhciReadLegCtlSts (Entry.LegacySupportAddress);
    EhciChangeLegCtlSts (Entry.LegacySupportAddress, 0, EhciLegCtlOwnershipChange);
    UINT32 Base   = 0;
    if ((Entry.HcRecord != NULL) && EhciReadDecodedOperationalBase (ReadHcRecord (Entry.HcRecord).PciAddress, LegCtl, &Base)) {
      EhciClearUsbSts (Base, EhciUsbStsAllServiced);
    }
  }
}

BOOLEAN
OperatingSystemRequests ()
{
  for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; Index++) {
    if (!IsLegacyController (Index)) {
      continue;
    }
    UINT32 LegSup = EhciReadLegSup (gUsbSmmCore.HcTable[Index].LegacySupportAddress);
    if (LegSup == EhciLegSupAbsent) {
      continue;
    }
    if ((LegSup & (EhciLegSupOsOwned | EhciLegSupBiosOwned)) == (EhciLegSupOsOwned | EhciLegSupBiosOwned)) {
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
    if (!IsLegacyController (Index)) {
      continue;
    }
    EhciChangeLegSup (gUsbSmmCore.HcTable[Index].LegacySupportAddress, EhciLegSupOsOwned, EhciLegSupBiosOwned);
  }
}

} // namespace

VOID
AcknowledgeStoppedController (
  IN CONST USB_SMM_HC_ENTRY  *Entry
  )
{
  UINT32 Base = ReadHcRecord (Entry->HcRecord).OperationalBase;

  if (EhciDecodesAt (ReadHcRecord (Entry->HcRecord).PciAddress, Base)) {
    EhciClearUsbSts (Base, EhciUsbStsPortChange);
  }
}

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
    if (!IsLegacyController (Index)) {
      continue;
    }
    CONST USB_SMM_HC_ENTRY &Entry  = gUsbSmmCore.HcTable[Index];
    UINT32                 LegCtl  = EhciReadLegCtlSts (Entry.LegacySupportAddress);
    if (LegCtl == EhciLegCtlAbsent) {
      continue;                     // gone from the bus: no status to serve, no semaphore to follow
    }
    if ((LegCtl & EhciLegCtlOwnershipChange) != 0) {
      HandleOwnershipChange ();
      AcknowledgeOwnershipChanges ();
      return;                       // the controllers after this one wait for the next SMI
    }
    ServiceController (Index, LegCtl);
  }
}
