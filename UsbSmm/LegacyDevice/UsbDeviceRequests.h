// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The USB standard and HID class requests that the keyboard and mouse send,
  and the endpoint searches they share.
**/
#ifndef USB_DEVICE_REQUESTS_H_
#define USB_DEVICE_REQUESTS_H_

#include "UsbSmmUefi/Uefi.h"
#include "UsbSmmDevice.h"

enum : UINT8 {
  UsbRequestClearFeature     = 0x01,
  UsbRequestGetConfiguration = 0x08,
  UsbRequestSetConfiguration = 0x09,
  HidRequestGetProtocol      = 0x03,
  HidRequestSetReport        = 0x09,
  HidRequestSetIdle          = 0x0A,
  HidRequestSetProtocol      = 0x0B,
};

enum : UINT8 {
  UsbTypeStandardDeviceOut   = 0x00,
  UsbTypeStandardDeviceIn    = 0x80,
  UsbTypeStandardEndpointOut = 0x02,
  UsbTypeClassInterfaceOut   = 0x21,
  UsbTypeClassInterfaceIn    = 0xA1,
};

constexpr UINT16  HidBootProtocol       = 0;
constexpr UINT16  HidOutputReportNoId   = 0x0200;
constexpr UINT32  UsbControlTimeoutMs   = 3000;

EFI_STATUS UsbDeviceRequest (
  EFI_USB_IO_PROTOCOL     *UsbIo,
  UINT8                   RequestType,
  UINT8                   Request,
  UINT16                  Value,
  UINT16                  Index,
  EFI_USB_DATA_DIRECTION  Direction,
  VOID                    *Data,
  UINT16                  Length
  );

// Boot protocol and no idle reports, as both devices need them.
VOID UsbHidEnterBootProtocol (EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Interface);
EFI_STATUS UsbHidSetBootProtocol (EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Interface);
VOID UsbHidSetIdle (EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Interface);

// The first interrupt endpoint of the interface, whatever its direction.
BOOLEAN UsbFindInterruptEndpoint (
  EFI_USB_IO_PROTOCOL           *UsbIo,
  UINT8                         NumEndpoints,
  EFI_USB_ENDPOINT_DESCRIPTOR   *Endpoint
  );

// Cancels the interrupt transfer on that endpoint; the result is not looked at.
VOID UsbCancelInterruptTransfer (EFI_USB_IO_PROTOCOL *UsbIo, UINT8 EndpointAddress);

// CLEAR_FEATURE(ENDPOINT_HALT), sent only when the interface has that endpoint.
VOID UsbClearEndpointHalt (EFI_USB_IO_PROTOCOL *UsbIo, UINT8 EndpointAddress);

#endif // USB_DEVICE_REQUESTS_H_
