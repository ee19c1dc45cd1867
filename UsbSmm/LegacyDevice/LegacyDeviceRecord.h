// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The steps a keyboard's and a mouse's connect share: the record allocated
  in SMRAM with the interface descriptor, the first interrupt endpoint and
  the device's handle in it, and, once the device is set up, the marker
  protocol that lets a later call find the record again. Both record types
  begin with the same fields (LegacyKeyboardMouse.h).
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

#endif // LEGACY_DEVICE_RECORD_H_
