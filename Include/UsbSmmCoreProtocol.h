// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  USB_SMM_CORE_PROTOCOL: where the platform's SMM USB drivers meet. The
  sibling drivers (host controller, bus, class) are built separately and
  fill some members; this module fills others with its services. The layout
  is an interface shared with them and is fixed.
**/
#ifndef USB_SMM_CORE_PROTOCOL_H_
#define USB_SMM_CORE_PROTOCOL_H_

#include "UsbSmmUefi/Uefi.h"
#include "UsbSmmDevice.h"

// clang-format off
#define USB_SMM_CORE_PROTOCOL_GUID \
  { 0xFA3612E8, 0x72FA, 0x46AE, { 0x83, 0x60, 0x62, 0x39, 0x0D, 0x3D, 0xD9, 0x73 } }
// clang-format on

constexpr UINTN  UsbSmmMaxHostControllers = 4;

// One host controller in use. Free while ControllerHandle is 0.
typedef struct {
  VOID          *HcRecord;               // the host-controller driver's record of this controller
  VOID          *PortChangeContext;      // handed to PortChange
  EFI_HANDLE    ControllerHandle;
  UINT32        OperationalBase;         // kept when the entry is freed
  UINT32        Reserved;
  UINT64        LegacySupportAddress;    // PCI Express address of USBLEGSUP; USBLEGCTLSTS at + 4
} USB_SMM_HC_ENTRY;

static_assert (OFFSET_OF (USB_SMM_HC_ENTRY, PortChangeContext) == 8, "PortChangeContext offset");
static_assert (OFFSET_OF (USB_SMM_HC_ENTRY, ControllerHandle) == 16, "ControllerHandle offset");
static_assert (OFFSET_OF (USB_SMM_HC_ENTRY, OperationalBase) == 24, "OperationalBase offset");
static_assert (OFFSET_OF (USB_SMM_HC_ENTRY, LegacySupportAddress) == 32, "LegacySupportAddress offset");
static_assert (sizeof (USB_SMM_HC_ENTRY) == 40, "USB_SMM_HC_ENTRY size");

// The two fields of the host-controller driver's record that this module reads.
constexpr UINTN  HcRecordPciAddressOffset      = 120;   // UINT64, PCI Express address of the controller
constexpr UINTN  HcRecordOperationalBaseOffset = 132;   // UINT32, memory address of the operational registers

typedef struct {
  UINT64    Data[4];          // meaningful to the host-controller driver only
  UINT8     LegacyManaged;    // 1: from the platform policy; this module services its legacy registers
  UINT8     Reserved[15];
} USB_SMM_CONTROLLER_DESCRIPTOR;

static_assert (OFFSET_OF (USB_SMM_CONTROLLER_DESCRIPTOR, LegacyManaged) == 32, "LegacyManaged offset");
static_assert (sizeof (USB_SMM_CONTROLLER_DESCRIPTOR) == 48, "USB_SMM_CONTROLLER_DESCRIPTOR size");

typedef EFI_STATUS (EFIAPI *USB_SMM_HC_SERVICE) (VOID *Reserved, VOID *Context);
typedef VOID (EFIAPI *USB_SMM_STOP_OTHER_CONTROLLERS) (VOID);
typedef UINT16 (EFIAPI *USB_SMM_SW_SMI_CALLBACK) (UINT8 Function, UINTN Ebp, UINTN Edi, UINT16 AxHigh, UINT16 Bx, UINT16 Cx);
typedef BOOLEAN (EFIAPI *USB_SMM_MATCH_POLICY_ID) (UINT32 Value);
typedef BOOLEAN (EFIAPI *USB_SMM_IS_KNOWN_RECORD_SIGNATURE) (UINT32 *Signature);
typedef EFI_STATUS (EFIAPI *USB_SMM_DEVICE_SERVICE) (USB_SMM_DEVICE *Device);

typedef struct {
  UINT8                                SiblingPrivate0[0x70];
  EFI_DRIVER_BINDING_PROTOCOL          HcBinding;                // 0x070
  USB_SMM_HC_SERVICE                   HcTransferComplete;       // 0x0A0
  UINTN                                CurrentController;        // 0x0A8
  USB_SMM_HC_ENTRY                     HcTable[UsbSmmMaxHostControllers];   // 0x0B0
  UINT64                               SiblingCleared0;          // 0x150: cleared at installation
  UINT8                                SiblingPrivate1[48];      // 0x158
  UINT64                               SiblingCleared1;          // 0x188: cleared at installation
  UINT8                                SiblingPrivate2[80];      // 0x190
  USB_SMM_STOP_OTHER_CONTROLLERS       StopOtherControllers;     // 0x1E0
  EFI_DRIVER_BINDING_PROTOCOL          BusBinding;               // 0x1E8
  USB_SMM_HC_SERVICE                   PortChange;               // 0x218
  EFI_DRIVER_BINDING_PROTOCOL          ClassBinding;             // 0x220
  USB_SMM_SW_SMI_CALLBACK              SwSmiCallback;            // 0x250
  USB_SMM_MATCH_POLICY_ID              MatchPolicyIdA;           // 0x258
  USB_SMM_MATCH_POLICY_ID              MatchPolicyIdB;           // 0x260
  USB_SMM_IS_KNOWN_RECORD_SIGNATURE    IsKnownRecordSignature;   // 0x268
  USB_SMM_DEVICE_SERVICE               ConnectDevice;            // 0x270
  USB_SMM_DEVICE_SERVICE               DisconnectDevice;         // 0x278
  UINT8                                SiblingPrivate3[48];      // 0x280
  USB_SMM_CONTROLLER_DESCRIPTOR        ControllerDescriptors[UsbSmmMaxHostControllers];   // 0x2B0
  UINT8                                SiblingPrivate4[96];      // 0x370
  UINT64                               ControllerPhase;          // 0x3D0
} USB_SMM_CORE_PROTOCOL;

static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, HcBinding) == 0x070, "HcBinding offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, HcTransferComplete) == 0x0A0, "HcTransferComplete offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, CurrentController) == 0x0A8, "CurrentController offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, HcTable) == 0x0B0, "HcTable offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, SiblingCleared0) == 0x150, "member at 0x150");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, SiblingCleared1) == 0x188, "member at 0x188");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, StopOtherControllers) == 0x1E0, "StopOtherControllers offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, BusBinding) == 0x1E8, "BusBinding offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, BusBinding.Start) == 0x1F0, "BusBinding.Start offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, BusBinding.Stop) == 0x1F8, "BusBinding.Stop offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, PortChange) == 0x218, "PortChange offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, ClassBinding) == 0x220, "ClassBinding offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, SwSmiCallback) == 0x250, "SwSmiCallback offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, MatchPolicyIdA) == 0x258, "MatchPolicyIdA offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, MatchPolicyIdB) == 0x260, "MatchPolicyIdB offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, IsKnownRecordSignature) == 0x268, "IsKnownRecordSignature offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, ConnectDevice) == 0x270, "ConnectDevice offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, DisconnectDevice) == 0x278, "DisconnectDevice offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, ControllerDescriptors) == 0x2B0, "ControllerDescriptors offset");
static_assert (OFFSET_OF (USB_SMM_CORE_PROTOCOL, ControllerPhase) == 0x3D0, "ControllerPhase offset");
static_assert (sizeof (USB_SMM_CORE_PROTOCOL) == 984, "USB_SMM_CORE_PROTOCOL is 984 bytes");

#endif // USB_SMM_CORE_PROTOCOL_H_
