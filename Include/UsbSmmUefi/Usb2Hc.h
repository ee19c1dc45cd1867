// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  EFI_USB2_HC_PROTOCOL: a host controller's transfer services. The module
  uses only AsyncInterruptTransfer, for the repeat timer's pseudo device.
**/
#ifndef UEFI_USB2_HC_H_
#define UEFI_USB2_HC_H_

#include "UsbSmmUefi/UsbIo.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/Usb2HostController.h>
#else
// clang-format off
#define EFI_USB2_HC_PROTOCOL_GUID \
  { 0x3E745226, 0x9818, 0x45B6, { 0xA2, 0xAC, 0xD7, 0xCD, 0x0E, 0x8B, 0xA2, 0xBC } }
// clang-format on

#define EFI_USB_SPEED_FULL  0
// These codes are identifiers, not a ranking: full speed is 0 and low speed is 1, so DeviceSpeed
// has to be tested for equality, never with less-than or greater-than.
#define EFI_USB_SPEED_LOW   1
#define EFI_USB_SPEED_HIGH  2

// Names the high-speed hub, and the port on it, that carries split transactions for a low- or
// full-speed device behind it.
typedef struct {
  UINT8    TranslatorHubAddress;
  UINT8    TranslatorPortNumber;
} EFI_USB2_HC_TRANSACTION_TRANSLATOR;

typedef struct _EFI_USB2_HC_PROTOCOL EFI_USB2_HC_PROTOCOL;

// IsNewTransfer selects between two operations: TRUE starts periodic polling, FALSE cancels the
// transfer identified by the same device and endpoint address. DataToggle is a pointer because the
// toggle goes in at the start and comes back out at the cancel.
typedef EFI_STATUS (EFIAPI *EFI_USB2_HC_PROTOCOL_ASYNC_INTERRUPT_TRANSFER) (
  IN EFI_USB2_HC_PROTOCOL                *This,
  IN UINT8                               DeviceAddress,
  IN UINT8                               EndPointAddress,
  IN UINT8                               DeviceSpeed,
  IN UINTN                               MaximumPacketLength,
  IN BOOLEAN                             IsNewTransfer,
  IN OUT UINT8                           *DataToggle,
  IN UINTN                               PollingInterval OPTIONAL,
  IN UINTN                               DataLength OPTIONAL,
  IN EFI_USB2_HC_TRANSACTION_TRANSLATOR  *Translator OPTIONAL,
  IN EFI_ASYNC_USB_TRANSFER_CALLBACK     CallBackFunction OPTIONAL,
  IN VOID                                *Context OPTIONAL
  );

// Slot order is the binary contract with the firmware. A VOID pointer is as wide as a function
// pointer, so an untyped slot still holds its place.
struct _EFI_USB2_HC_PROTOCOL {
  VOID                                             *GetCapability;
  VOID                                             *Reset;
  VOID                                             *GetState;
  VOID                                             *SetState;
  VOID                                             *ControlTransfer;
  VOID                                             *BulkTransfer;
  // Six 8-byte pointers precede this slot, which puts it at offset 48.
  EFI_USB2_HC_PROTOCOL_ASYNC_INTERRUPT_TRANSFER    AsyncInterruptTransfer;
  VOID                                             *SyncInterruptTransfer;
  VOID                                             *IsochronousTransfer;
  VOID                                             *AsyncIsochronousTransfer;
  VOID                                             *GetRootHubPortStatus;
  VOID                                             *SetRootHubPortFeature;
  VOID                                             *ClearRootHubPortFeature;
  UINT16                                           MajorRevision;
  UINT16                                           MinorRevision;
};
#endif // USB_SMM_UEFI_FROM_MDEPKG

// These checks stand after the #endif, so they also test the MdePkg definition when that one is
// used.
static_assert (OFFSET_OF (EFI_USB2_HC_PROTOCOL, AsyncInterruptTransfer) == 48, "AsyncInterruptTransfer offset");
static_assert (OFFSET_OF (EFI_USB2_HC_PROTOCOL, MajorRevision) == 104, "MajorRevision offset");
// Thirteen pointers take 104 bytes and the two revisions 4 more; 8-byte alignment rounds 108 up to
// 112.
static_assert (sizeof (EFI_USB2_HC_PROTOCOL) == 112, "EFI_USB2_HC_PROTOCOL size");

#endif // UEFI_USB2_HC_H_
