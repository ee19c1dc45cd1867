// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Control requests and endpoint searches shared by the keyboard and mouse.

  Caution: descriptors come from the device through the bus driver; their
  counts bound the searches and nothing is read past them.
**/
#include "UsbDeviceRequests.h"

EFI_STATUS
UsbDeviceRequest (
  EFI_USB_IO_PROTOCOL     *UsbIo,
  UINT8                   RequestType,
  UINT8                   Request,
  UINT16                  Value,
  UINT16                  Index,
  EFI_USB_DATA_DIRECTION  Direction,
  VOID                    *Data,
  UINT16                  Length
  )
{
  EFI_USB_DEVICE_REQUEST  Setup;
  UINT32                  UsbStatus = 0;

  Setup.RequestType = RequestType;
  Setup.Request     = Request;
  Setup.Value       = Value;
  Setup.Index       = Index;
  Setup.Length      = Length;
  return UsbIo->UsbControlTransfer (UsbIo, &Setup, Direction, UsbControlTimeoutMs, Data, Length, &UsbStatus);
}

// A device that cannot say which protocol it runs is put into boot protocol
// all the same: report protocol would garble every report.
VOID
UsbHidEnterBootProtocol (
  EFI_USB_IO_PROTOCOL  *UsbIo,
  UINT8                Interface
  )
{
  UINT8       Protocol = 0xFF;
  EFI_STATUS  Status   = UsbDeviceRequest (UsbIo, UsbTypeClassInterfaceIn, HidRequestGetProtocol, 0, Interface,
                                          EfiUsbDataIn, &Protocol, 1);

  if (EFI_ERROR (Status) || (Protocol != HidBootProtocol)) {
    UsbHidSetBootProtocol (UsbIo, Interface);
  }
}

EFI_STATUS
UsbHidSetBootProtocol (
  EFI_USB_IO_PROTOCOL  *UsbIo,
  UINT8                Interface
  )
{
  return UsbDeviceRequest (UsbIo, UsbTypeClassInterfaceOut, HidRequestSetProtocol, HidBootProtocol, Interface,
                           EfiUsbNoData, NULL, 0);
}

VOID
UsbHidSetIdle (
  EFI_USB_IO_PROTOCOL  *UsbIo,
  UINT8                Interface
  )
{
  UsbDeviceRequest (UsbIo, UsbTypeClassInterfaceOut, HidRequestSetIdle, 0, Interface, EfiUsbNoData, NULL, 0);
}

// An endpoint whose descriptor cannot be read is skipped.
BOOLEAN
UsbFindInterruptEndpoint (
  EFI_USB_IO_PROTOCOL          *UsbIo,
  UINT8                        NumEndpoints,
  EFI_USB_ENDPOINT_DESCRIPTOR  *Endpoint
  )
{
  for (UINTN Index = 0; Index < NumEndpoints; Index++) {
    EFI_USB_ENDPOINT_DESCRIPTOR  Candidate = {};
    if (EFI_ERROR (UsbIo->UsbGetEndpointDescriptor (UsbIo, (UINT8)Index, &Candidate))) {
      continue;
    }
    if ((Candidate.Attributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_INTERRUPT) {
      *Endpoint = Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

VOID
UsbClearEndpointHalt (
  EFI_USB_IO_PROTOCOL  *UsbIo,
  UINT8                EndpointAddress
  )
{
  EFI_USB_INTERFACE_DESCRIPTOR  Interface = {};

  if (EFI_ERROR (UsbIo->UsbGetInterfaceDescriptor (UsbIo, &Interface))) {
    return;
  }
  for (UINTN Index = 0; Index < Interface.NumEndpoints; Index++) {
    EFI_USB_ENDPOINT_DESCRIPTOR  Candidate = {};
    if (EFI_ERROR (UsbIo->UsbGetEndpointDescriptor (UsbIo, (UINT8)Index, &Candidate))) {
      continue;
    }
    if (Candidate.EndpointAddress == EndpointAddress) {
      UsbDeviceRequest (UsbIo, UsbTypeStandardEndpointOut, UsbRequestClearFeature, 0, EndpointAddress,
                        EfiUsbNoData, NULL, 0);
      return;
    }
  }
}

VOID
UsbCancelInterruptTransfer (
  EFI_USB_IO_PROTOCOL  *UsbIo,
  UINT8                EndpointAddress
  )
{
  UsbIo->UsbAsyncInterruptTransfer (UsbIo, EndpointAddress, FALSE, 0, 0, NULL, NULL);
}
