// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The steps a keyboard's and a mouse's connect and report completion share:
  the record allocated in SMRAM with the interface descriptor, the first
  interrupt endpoint and the device's handle in it; the interrupt transfer;
  once the device is set up, the marker protocol that lets a later call find
  the record again; and the checks a completion makes before it reads a
  report. Both record types begin with the same fields
  (LegacyKeyboardMouse.h).
**/
#ifndef LEGACY_DEVICE_RECORD_H_
#define LEGACY_DEVICE_RECORD_H_

#include "Platform/BaseMemoryLib.h"
#include "Platform/ServicesTables.h"
#include "UsbDeviceRequests.h"

/**
  Allocates and fills a record for Device.

  @retval EFI_SUCCESS      *Record is the new record.
  @retval EFI_UNSUPPORTED  The interface has no interrupt endpoint; nothing is kept.
  @return                  The allocation's failure; nothing is kept.
**/
template <typename RECORD>
EFI_STATUS
NewLegacyDeviceRecord (
  IN  USB_SMM_DEVICE  *Device,
  IN  UINTN           Signature,
  OUT RECORD          **Record
  )
{
  RECORD     *New   = NULL;
  EFI_STATUS Status = gSmst->SmmAllocatePool (EfiRuntimeServicesData, sizeof (*New), (VOID **)&New);

  if (EFI_ERROR (Status)) {
    return Status;
  }
  ZeroMem (New, sizeof (*New));
  CopyMem (&New->InterfaceDescriptor, Device->InterfaceDescriptor, sizeof (New->InterfaceDescriptor));

  if (!UsbFindInterruptEndpoint (&Device->UsbIo, New->InterfaceDescriptor.NumEndpoints,
                                 &New->IntEndpointDescriptor)) {
    gSmst->SmmFreePool (New);
    return EFI_UNSUPPORTED;
  }
  New->UsbIo     = &Device->UsbIo;
  New->Signature = Signature;
  New->Handle    = Device->DeviceHandle;
  *Record        = New;
  return EFI_SUCCESS;
}

/**
  Installs the marker protocol Guid on the record's handle, the marker being
  the zero at Marker inside the record. A failure cancels the record's
  transfer and frees it.
**/
template <typename RECORD>
EFI_STATUS
InstallLegacyDeviceMarker (
  IN RECORD    *Record,
  IN EFI_GUID  *Guid,
  IN UINT64    *Marker
  )
{
  *Marker = 0;
  EFI_STATUS Status = gSmst->SmmInstallProtocolInterface (&Record->Handle, Guid, EFI_NATIVE_INTERFACE, Marker);
  if (EFI_ERROR (Status)) {
    UsbCancelInterruptTransfer (Record->UsbIo, Record->IntEndpointDescriptor.EndpointAddress);
    gSmst->SmmFreePool (Record);
  }
  return Status;
}

/**
  The record whose marker protocol Guid is on Device's handle (the marker
  lies MarkerOffset bytes into it), or NULL when the handle carries none or
  it is no record of Signature: another driver may have put its own protocol
  on the device's handle.
**/
template <typename RECORD>
RECORD *
FindLegacyDeviceRecord (
  IN USB_SMM_DEVICE  *Device,
  IN EFI_GUID        *Guid,
  IN UINTN           MarkerOffset,
  IN UINTN           Signature
  )
{
  VOID *Marker = NULL;

  if (EFI_ERROR (gSmst->SmmHandleProtocol (Device->DeviceHandle, Guid, &Marker)) || (Marker == NULL)) {
    return NULL;
  }
  RECORD *Record = (RECORD *)((UINT8 *)Marker - MarkerOffset);
  return (Record->Signature == Signature) ? Record : NULL;
}

/**
  Starts the record's interrupt transfer on its interrupt endpoint, at the
  endpoint's interval, DataLength bytes each time; every completion goes to
  Completion with the record as its context.
**/
template <typename RECORD>
EFI_STATUS
StartLegacyTransfer (
  IN RECORD                           *Record,
  IN UINTN                            DataLength,
  IN EFI_ASYNC_USB_TRANSFER_CALLBACK  Completion
  )
{
  return Record->UsbIo->UsbAsyncInterruptTransfer (
                          Record->UsbIo,
                          Record->IntEndpointDescriptor.EndpointAddress,
                          TRUE,
                          Record->IntEndpointDescriptor.Interval,
                          DataLength,
                          Completion,
                          Record
                          );
}

// What tells a keyboard's report completion from a mouse's.
struct LEGACY_REPORT_FORMAT {
  UINTN                              Signature;     // of the record the context must be
  UINTN                              ReportSize;    // the boot report: a shorter one is not read
  BOOLEAN                            RestartWhole;  // a restart asks for all of wMaxPacketSize, not its low byte
  EFI_ASYNC_USB_TRANSFER_CALLBACK    Completion;    // the completion itself, for the restart
};

/**
  The checks a report completion makes before it reads the report. The
  context is what the host-controller driver hands back: a NULL or foreign
  one is refused and the record is not used. A failed transfer is started
  again, a halt cleared first on a stall. A report shorter than the boot
  format says nothing whole: filling the rest from the shared buffers would
  take another device's bytes, so it is not read.

  @retval EFI_SUCCESS            *Record is the device's record; Data holds
                                 ReportSize bytes at least.
  @retval EFI_INVALID_PARAMETER  Context is no record of Format; nothing done.
  @retval EFI_DEVICE_ERROR       the transfer failed and was started again.
  @retval EFI_BUFFER_TOO_SMALL   the report is too short, or there is none.
**/
template <typename RECORD>
EFI_STATUS
OpenLegacyReport (
  IN  CONST LEGACY_REPORT_FORMAT  &Format,
  IN  CONST VOID                  *Data,
  IN  UINTN                       DataLength,
  IN  VOID                        *Context,
  IN  UINT32                      Result,
  OUT RECORD                      **Record
  )
{
  RECORD *Device = (RECORD *)Context;

  if ((Device == NULL) || (Device->Signature != Format.Signature)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Result != EFI_USB_NOERROR) {
    UINT8 Endpoint = Device->IntEndpointDescriptor.EndpointAddress;
    if ((Result & EFI_USB_ERR_STALL) != 0) {
      UsbClearEndpointHalt (Device->UsbIo, Endpoint);
    }
    UsbCancelInterruptTransfer (Device->UsbIo, Endpoint);
    UINT16 PacketSize = Device->IntEndpointDescriptor.MaxPacketSize;
    StartLegacyTransfer (Device, Format.RestartWhole ? PacketSize : (PacketSize & 0xFF), Format.Completion);
    return EFI_DEVICE_ERROR;
  }
  if ((Data == NULL) || (DataLength < Format.ReportSize)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  *Record = Device;
  return EFI_SUCCESS;
}

#endif // LEGACY_DEVICE_RECORD_H_
