// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The core of the USB SMM module: driver entry, platform configuration and
  setup options, the core protocol's controller loops and update handler,
  the legacy-emulation lifecycle with its SMI registrations, and the
  software-SMI service. Every prototype of UsbSmm/Core is here.
**/
#ifndef USB_SMM_CORE_H_
#define USB_SMM_CORE_H_

#include "PlatformConfig.h"
#include "UsbSmmCoreProtocol.h"
#include "UsbSmmCoreState.h"
#include "UsbSmmDevice.h"

//
// Driver entry.
//

/**
  The driver's entry point: passes the boot-mode gate, installs the core
  protocol, registers the two GUIDed SMI handlers and reads the platform
  configuration. Nothing is started.

  C linkage, so that the image's entry wrapper and other toolchains' entry
  code can call it by this name.

  @return EFI_SUCCESS when the module stays idle; otherwise the status of
          the registration of the legacy-control handler.
**/
extern "C"
EFI_STATUS
EFIAPI
UsbSmmCoreEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

//
// Platform configuration and setup options (load time only: they use boot
// services).
//

// The module's copy of the policy's block, with the two device paths
// replaced by SMRAM copies. Zero until the entry point has read it.
extern PLATFORM_CONFIG  gPlatformConfig;

// The setup options the module keeps, decoded once at load time.
struct SETUP_OPTIONS {
  UINT8    UsbPortsAllOff = 0;   // 1: "UsbPorts" reads "AllOff"
  UINT8    Usb3Setting    = 0;   // Usb3Setting* once read
};

extern SETUP_OPTIONS  gSetupOptions;

// The stored values of the setup options the module compares with.
constexpr UINTN  SetupOptionChars = SetupOptionBufferSize / sizeof (CHAR16);

/**
  Reads one setup option into Buffer (at least SetupOptionBufferSize bytes).

  @retval EFI_SUCCESS  Buffer holds the value.
  @return              The status of the locate or of the query.
**/
EFI_STATUS
QuerySetupOption (
  IN  CONST CHAR16  *Name,
  OUT CHAR16        *Buffer
  );

// TRUE only when "BootMode" can be read and reads "Bios".
BOOLEAN
IsBiosBootMode (
  VOID
  );

// Decodes "UsbPorts" into UsbPortsAllOff.
VOID
ReadUsbPortsOption (
  VOID
  );

// Decodes "Usb3Setting" into Usb3Setting.
VOID
ReadUsb3SettingOption (
  VOID
  );

// Copies the policy's configuration block and its two device paths into SMRAM.
VOID
ReadPlatformConfig (
  VOID
  );

// Copies the policy's two controller descriptors into descriptors 0 and 1.
VOID
ReadControllerDescriptors (
  VOID
  );

//
// The message of the two GUIDed SMIs: one UINT64.
//

/**
  Copies the 8-byte message of a communicate buffer into *Message, once,
  after checking that the buffer and its size are given, that the size
  covers the message and that the message lies wholly outside SMRAM.

  @retval TRUE   *Message holds the message.
  @retval FALSE  A check failed; *Message is untouched.
**/
BOOLEAN
CopyCommMessage (
  IN  CONST VOID   *CommBuffer OPTIONAL,
  IN  CONST UINTN  *CommBufferSize OPTIONAL,
  OUT UINT64       *Message
  );

//
// Controller ownership shared with the operating system.
//

// TRUE when entry Index is in use and its controller legacy-managed: the
// controllers whose legacy-support SMIs and semaphores the module serves.
// Inline: every host-controller SMI asks it of every entry.
inline BOOLEAN
IsLegacyController (
  IN UINTN  Index
  )
{
  return (gUsbSmmCore.HcTable[Index].ControllerHandle != NULL) &&
         (gUsbSmmCore.ControllerDescriptors[Index].LegacyManaged == 1);
}

// Fills LegacySupport (UsbSmmMaxHostControllers entries) with the USBLEGSUP
// address of every controller IsLegacyController names; returns how many.
UINTN
CollectLegacyControllers (
  OUT UINT64  *LegacySupport
  );

// Gives the collected controllers up after a stop: ownership change
// cleared, SMIs off, BIOS-owned semaphore released.
VOID
ReleaseControllers (
  IN CONST UINT64  *LegacySupport,
  IN UINTN         Count
  );

// TRUE when controller Index is legacy-managed and the operating system
// has set its OS-owned semaphore: a start leaves it alone.
BOOLEAN
OperatingSystemOwnsController (
  IN UINTN  Index
  );

//
// Core protocol: the controller loops and the controller update.
//

// Starts every controller the host-controller driver supports, index 0 to 3.
VOID
StartAllControllers (
  VOID
  );

// Stops every controller in use.
VOID
StopAllControllers (
  VOID
  );

// Stops the controllers in use that did not come from the platform policy.
VOID
EFIAPI
StopOtherControllers (
  VOID
  );

/**
  GUIDed SMI handler of gUsbControllerUpdateGuid: takes descriptors 2 and 3
  from a caller's table.

  @retval EFI_SUCCESS  Always, also for a message that is refused.
**/
EFI_STATUS
EFIAPI
ControllerUpdateHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  );

//
// Legacy-emulation lifecycle and its SMI registrations.
//

// Handles of the registrations that exist while legacy emulation runs, and
// after a hand-off.
struct LEGACY_LIFECYCLE_STATE {
  EFI_HANDLE    KbcTrapHandle   = NULL;   // USB handle 1: KbcTrapEntry
  EFI_HANDLE    HcSmiHandle     = NULL;   // USB handle 2: HcSmiHandler
  EFI_HANDLE    SwSmiHandle     = NULL;   // SwSmiEntry
  EFI_HANDLE    ResetTrapHandle = NULL;   // non-NULL exactly while the reset trap is registered
};

extern LEGACY_LIFECYCLE_STATE  gLegacyLifecycle;

// Commands of the legacy-control message.
enum : UINT64 {
  LegacyControlStart = 1,
  LegacyControlStop  = 2,
};

constexpr UINTN  SwSmiUsbService = 0x25;

/**
  GUIDed SMI handler of gLegacyUsbControlGuid: command 1 starts legacy
  emulation, command 2 stops it.

  @retval EFI_SUCCESS            The command was carried out.
  @retval EFI_INVALID_PARAMETER  Another command, or a message that fails its checks.
**/
EFI_STATUS
EFIAPI
LegacyUsbControlHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  );

// Locates an SMM protocol the platform promises; a failure is reported.
VOID *
LocateSmmProtocol (
  IN EFI_GUID  *Protocol
  );

// Registers the port-trap entry and the host-controller handler for the
// platform's two device paths, and the software-SMI service; a handler still
// registered is kept as it is.
VOID
RegisterLegacySmis (
  VOID
  );

// Undoes RegisterLegacySmis; handles that are NULL are skipped.
VOID
UnregisterLegacySmis (
  VOID
  );

// Arms the write trap on port 0x64 that resets the platform on 0xFE.
VOID
RegisterResetTrap (
  VOID
  );

// Removes the reset trap armed by RegisterResetTrap.
VOID
UnregisterResetTrap (
  VOID
  );

// I/O-trap handler of port 0x64 after a hand-off: 0xFE resets the platform.
EFI_STATUS
EFIAPI
ResetTrapHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  );

// USB-legacy SMI handler of the host controllers.
EFI_STATUS
EFIAPI
HcSmiHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  );

// Why the module serves no SMI of a controller any more: no base of its
// registers passed the check (an EHCI_BLOCK_CHECK value), 0 while it is
// served. Cleared when the controller is started again.
struct HC_REFUSAL_STATE {
  UINT8    Reason[UsbSmmMaxHostControllers] = {};
};

extern HC_REFUSAL_STATE  gHcRefusals;

// A controller given up has its port change detect acknowledged, at the
// base the host-controller driver recorded, if the controller decodes
// there now and the base passes the register-block check.
VOID
AcknowledgeStoppedController (
  IN CONST USB_SMM_HC_ENTRY  *Entry
  );

// Services the legacy-support SMIs of the controllers in use and
// legacy-managed, index 0 to 3; an ownership change ends the SMI there.
VOID
ServiceHostControllers (
  VOID
  );

// Follows an ownership change: an operating-system request on any serviced
// controller hands all of them off (and releases them); with no request
// pending, emulation starts again and the firmware takes its semaphore.
VOID
HandleOwnershipChange (
  VOID
  );

//
// Software-SMI service.
//

/**
  Software-SMI handler for SwSmiUsbService.

  @retval EFI_INTERRUPT_PENDING  Another software-SMI value: not this handler's.
  @retval EFI_SUCCESS            Serviced, or dropped because a check failed.
**/
EFI_STATUS
EFIAPI
SwSmiEntry (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  );

// Hands the caller's registers to SwSmiCallback and writes its answer back.
VOID
ServiceSwSmi (
  IN UINT8  Function
  );

//
// Device routing services stored in the core protocol.
//

// The bus driver hands over a device interface it has found.
EFI_STATUS
EFIAPI
ConnectDevice (
  IN USB_SMM_DEVICE  *Device
  );

// The bus driver reports a device interface gone.
EFI_STATUS
EFIAPI
DisconnectDevice (
  IN USB_SMM_DEVICE  *Device
  );

// TRUE when Value is one of the two PolicyIdA values of the configuration.
BOOLEAN
EFIAPI
MatchPolicyIdA (
  IN UINT32  Value
  );

// TRUE when Value is the PolicyIdB value of the configuration.
BOOLEAN
EFIAPI
MatchPolicyIdB (
  IN UINT32  Value
  );

// TRUE when *Signature is 'MAS0', 'LCDR' or 'SECU'; FALSE also for NULL.
BOOLEAN
EFIAPI
IsKnownRecordSignature (
  IN UINT32  *Signature
  );

#endif // USB_SMM_CORE_H_
