// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  USB standard descriptors and requests, and EFI_USB_IO_PROTOCOL, through
  which a driver reaches one USB device interface.
**/
#ifndef UEFI_USB_IO_H_
#define UEFI_USB_IO_H_

#include "UsbSmmUefi/UefiBaseType.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/UsbIo.h>
#else
// clang-format off
#define EFI_USB_IO_PROTOCOL_GUID \
  { 0x2B2F68D6, 0x0CD2, 0x44CF, { 0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75 } }
// clang-format on

#pragma pack(push, 1)

// A control request's setup stage.
typedef struct {
  // Bit 7 gives the direction of the data stage and must agree with the Direction argument passed
  // beside the request: set for EfiUsbDataIn, clear for EfiUsbDataOut.
  UINT8     RequestType;
  UINT8     Request;
  UINT16    Value;
  UINT16    Index;
  // Byte count of the data stage, 0 when there is none. Like Value and Index it is little-endian
  // on the wire, which matches x86 memory order, so no swap is needed.
  UINT16    Length;
} EFI_USB_DEVICE_REQUEST;

// USB standard layout, 9 bytes, unaligned.
typedef struct {
  UINT8    Length;
  UINT8    DescriptorType;
  UINT8    InterfaceNumber;
  UINT8    AlternateSetting;
  // Endpoint zero is not counted. With a value of 2, the valid EndpointIndex arguments are 0 and
  // 1.
  UINT8    NumEndpoints;
  UINT8    InterfaceClass;
  UINT8    InterfaceSubClass;
  UINT8    InterfaceProtocol;
  // Index of a string descriptor, 0 for none; the interface's own number is InterfaceNumber.
  UINT8    Interface;
} EFI_USB_INTERFACE_DESCRIPTOR;

// USB standard layout, 7 bytes, unaligned.
typedef struct {
  UINT8     Length;
  UINT8     DescriptorType;
  // Bit 7 is the direction and the low four bits are the number, so 0x81 is IN endpoint 1.
  UINT8     EndpointAddress;
  UINT8     Attributes;
  // The low 11 bits hold the size. On high-speed periodic endpoints bits 11 and 12 count extra
  // transactions per microframe: 0x0840 means 64 bytes with one extra.
  UINT16    MaxPacketSize;
  // The unit depends on speed. An interrupt endpoint counts milliseconds at low and full speed,
  // but at high speed the period is 2^(n-1) microframes: 4 gives 8 microframes, or 1 ms.
  UINT8     Interval;
} EFI_USB_ENDPOINT_DESCRIPTOR;

#pragma pack(pop)

typedef enum {
  EfiUsbDataIn,
  EfiUsbDataOut,
  EfiUsbNoData
} EFI_USB_DATA_DIRECTION;

// Transfer result bits.
#define EFI_USB_NOERROR         0x00
// Each error is its own bit and several can be set together, for example 0x42 for a stall with a
// timeout. Success is the absence of all bits, so compare with zero for it.
#define EFI_USB_ERR_NOTEXECUTE  0x01
#define EFI_USB_ERR_STALL       0x02
#define EFI_USB_ERR_BUFFER      0x04
#define EFI_USB_ERR_BABBLE      0x08
#define EFI_USB_ERR_NAK         0x10
#define EFI_USB_ERR_CRC         0x20
#define EFI_USB_ERR_TIMEOUT     0x40
#define EFI_USB_ERR_BITSTUFF    0x80
#define EFI_USB_ERR_SYSTEM      0x100

// Mask first, then compare for equality. Interrupt is 3 and bulk is 2, so a plain AND with
// USB_ENDPOINT_INTERRUPT would be nonzero for a bulk endpoint too.
#define USB_ENDPOINT_TYPE_MASK       0x03
#define USB_ENDPOINT_INTERRUPT       0x03
#define USB_ENDPOINT_BULK            0x02

// Status carries the EFI_USB_ERR bits, not an EFI_STATUS. Check it before touching Data, which may
// be NULL when the transfer failed.
typedef EFI_STATUS (EFIAPI *EFI_ASYNC_USB_TRANSFER_CALLBACK) (
  IN VOID    *Data,
  IN UINTN   DataLength,
  IN VOID    *Context,
  IN UINT32  Status
  );

typedef struct _EFI_USB_IO_PROTOCOL EFI_USB_IO_PROTOCOL;

// Reports twice: the return value tells whether the call succeeded, and *Status holds the
// transfer's error bits. Timeout is in milliseconds, and 0 means wait without limit.
typedef EFI_STATUS (EFIAPI *EFI_USB_IO_CONTROL_TRANSFER) (
  IN EFI_USB_IO_PROTOCOL     *This,
  IN EFI_USB_DEVICE_REQUEST  *Request,
  IN EFI_USB_DATA_DIRECTION  Direction,
  IN UINT32                  Timeout,
  IN OUT VOID                *Data OPTIONAL,
  IN UINTN                   DataLength OPTIONAL,
  OUT UINT32                 *Status
  );

// TRUE in IsNewTransfer starts polling and FALSE cancels it for that endpoint. No device address,
// speed or toggle is passed, unlike the host controller's version, because This already stands for
// one interface of one device.
typedef EFI_STATUS (EFIAPI *EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER) (
  IN EFI_USB_IO_PROTOCOL              *This,
  IN UINT8                            DeviceEndpoint,
  IN BOOLEAN                          IsNewTransfer,
  IN UINTN                            PollingInterval OPTIONAL,
  IN UINTN                            DataLength OPTIONAL,
  IN EFI_ASYNC_USB_TRANSFER_CALLBACK  InterruptCallBack OPTIONAL,
  IN VOID                             *Context OPTIONAL
  );

typedef EFI_STATUS (EFIAPI *EFI_USB_IO_GET_INTERFACE_DESCRIPTOR) (
  IN EFI_USB_IO_PROTOCOL            *This,
  OUT EFI_USB_INTERFACE_DESCRIPTOR  *InterfaceDescriptor
  );

// EndpointIndex is a position counted from 0, not an endpoint address; the address comes back in
// the descriptor.
typedef EFI_STATUS (EFIAPI *EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR) (
  IN EFI_USB_IO_PROTOCOL           *This,
  IN UINT8                         EndpointIndex,
  OUT EFI_USB_ENDPOINT_DESCRIPTOR  *EndpointDescriptor
  );

// The thirteen members in their standard order; the ones this module never
// calls are kept opaque.
struct _EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_CONTROL_TRANSFER            UsbControlTransfer;
  // A VOID pointer keeps the slot's 8 bytes while making an accidental call through it a compile
  // error.
  VOID                                   *UsbBulkTransfer;
  EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER    UsbAsyncInterruptTransfer;
  VOID                                   *UsbSyncInterruptTransfer;
  VOID                                   *UsbIsochronousTransfer;
  VOID                                   *UsbAsyncIsochronousTransfer;
  VOID                                   *UsbGetDeviceDescriptor;
  VOID                                   *UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR    UsbGetInterfaceDescriptor;
  EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR     UsbGetEndpointDescriptor;
  VOID                                   *UsbGetStringDescriptor;
  VOID                                   *UsbGetSupportedLanguages;
  VOID                                   *UsbPortReset;
};
#endif // USB_SMM_UEFI_FROM_MDEPKG

// These checks cover whichever definitions were chosen above.
static_assert (sizeof (EFI_USB_DEVICE_REQUEST) == 8, "setup packet is 8 bytes");
static_assert (sizeof (EFI_USB_INTERFACE_DESCRIPTOR) == 9, "interface descriptor is 9 bytes");
static_assert (OFFSET_OF (EFI_USB_INTERFACE_DESCRIPTOR, NumEndpoints) == 4, "bNumEndpoints offset");
static_assert (OFFSET_OF (EFI_USB_INTERFACE_DESCRIPTOR, InterfaceClass) == 5, "bInterfaceClass offset");
static_assert (OFFSET_OF (EFI_USB_INTERFACE_DESCRIPTOR, InterfaceSubClass) == 6, "bInterfaceSubClass offset");
static_assert (OFFSET_OF (EFI_USB_INTERFACE_DESCRIPTOR, InterfaceProtocol) == 7, "bInterfaceProtocol offset");
// Depends on the packing: the fields add up to 7 bytes, but the UINT16 would otherwise pad the
// structure to 8.
static_assert (sizeof (EFI_USB_ENDPOINT_DESCRIPTOR) == 7, "endpoint descriptor is 7 bytes");
static_assert (OFFSET_OF (EFI_USB_ENDPOINT_DESCRIPTOR, EndpointAddress) == 2, "bEndpointAddress offset");
static_assert (OFFSET_OF (EFI_USB_ENDPOINT_DESCRIPTOR, Attributes) == 3, "bmAttributes offset");
static_assert (OFFSET_OF (EFI_USB_ENDPOINT_DESCRIPTOR, MaxPacketSize) == 4, "wMaxPacketSize offset");
static_assert (OFFSET_OF (EFI_USB_ENDPOINT_DESCRIPTOR, Interval) == 6, "bInterval offset");
// 13 pointers of 8 bytes make 104, so this also ties the build to a 64-bit target.
static_assert (sizeof (EFI_USB_IO_PROTOCOL) == 104, "EFI_USB_IO_PROTOCOL has 13 members");
static_assert (OFFSET_OF (EFI_USB_IO_PROTOCOL, UsbAsyncInterruptTransfer) == 16, "UsbAsyncInterruptTransfer offset");
static_assert (OFFSET_OF (EFI_USB_IO_PROTOCOL, UsbGetInterfaceDescriptor) == 64, "UsbGetInterfaceDescriptor offset");
static_assert (OFFSET_OF (EFI_USB_IO_PROTOCOL, UsbGetEndpointDescriptor) == 72, "UsbGetEndpointDescriptor offset");

#endif // UEFI_USB_IO_H_
