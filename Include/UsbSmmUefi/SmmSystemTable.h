// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  EFI_SMM_SYSTEM_TABLE2 and the boot-services table, laid out in full up to
  the last member the module calls. Members the module never calls are kept
  as opaque pointers so that the offsets stay those of the platform.
**/
#ifndef UEFI_SMM_SYSTEM_TABLE_H_
#define UEFI_SMM_SYSTEM_TABLE_H_

#include "UsbSmmUefi/UefiBaseType.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <PiSmm.h>
#else
// Describes the platform's service tables as the module sees them: first the function types, then
// the tables that hold pointers to them. The SMM table supplies pool memory, the SMM protocol
// database and SMI handler registration; EFI_SYSTEM_TABLE leads through BootServices to the
// boot-time protocol lookup. Calls go through a pointer at a fixed offset, so a member added,
// dropped or resized would send later calls to the wrong function. The assertions at the end check
// key offsets and sizes, for MdePkg's definitions as well as for these.
typedef EFI_STATUS (EFIAPI *EFI_ALLOCATE_POOL) (
  IN EFI_MEMORY_TYPE  PoolType,
  IN UINTN            Size,
  OUT VOID            **Buffer
  );

typedef EFI_STATUS (EFIAPI *EFI_FREE_POOL) (
  IN VOID  *Buffer
  );

// A *Handle of NULL creates a new handle and stores it; otherwise the protocol is added to the
// given one. The database keeps the Interface pointer itself, so what it points to must stay in
// place while installed.
typedef EFI_STATUS (EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE) (
  IN OUT EFI_HANDLE      *Handle,
  IN EFI_GUID            *Protocol,
  IN EFI_INTERFACE_TYPE  InterfaceType,
  IN VOID                *Interface
  );

// Interface must be the same pointer that was installed, or the call finds nothing to remove.
typedef EFI_STATUS (EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE) (
  IN EFI_HANDLE  Handle,
  IN EFI_GUID    *Protocol,
  IN VOID        *Interface
  );

typedef EFI_STATUS (EFIAPI *EFI_HANDLE_PROTOCOL) (
  IN EFI_HANDLE  Handle,
  IN EFI_GUID    *Protocol,
  OUT VOID       **Interface
  );

// BufferSize counts bytes, not handles: 24 on return means three handles. When Buffer is too
// small, the call returns EFI_BUFFER_TOO_SMALL and stores the size needed, so a caller can retry.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_HANDLE) (
  IN EFI_LOCATE_SEARCH_TYPE  SearchType,
  IN EFI_GUID                *Protocol OPTIONAL,
  IN VOID                    *SearchKey OPTIONAL,
  IN OUT UINTN               *BufferSize,
  OUT EFI_HANDLE             *Buffer
  );

// With Registration NULL the first matching instance is returned; a value from
// SmmRegisterProtocolNotify limits the search to instances new to that registration.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_PROTOCOL) (
  IN EFI_GUID  *Protocol,
  IN VOID      *Registration OPTIONAL,
  OUT VOID     **Interface
  );

// Called when Protocol is installed, for a registration of it.
typedef EFI_STATUS (EFIAPI *EFI_SMM_NOTIFY_FN) (
  IN CONST EFI_GUID  *Protocol,
  IN VOID            *Interface,
  IN EFI_HANDLE      Handle
  );

// Function NULL ends the registration *Registration.
typedef EFI_STATUS (EFIAPI *EFI_SMM_REGISTER_PROTOCOL_NOTIFY) (
  IN  CONST EFI_GUID     *Protocol,
  IN  EFI_SMM_NOTIFY_FN  Function,
  OUT VOID               **Registration
  );

// The PI form of every SMI handler the module registers.
typedef EFI_STATUS (EFIAPI *EFI_SMM_HANDLER_ENTRY_POINT2) (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context OPTIONAL,
  IN OUT VOID    *CommBuffer OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  );

// A NULL HandlerType makes Handler a root handler, which is offered SMIs whatever their source and
// so returns EFI_INTERRUPT_PENDING for one that is not its own. DispatchHandle is what
// SmiHandlerUnRegister takes.
typedef EFI_STATUS (EFIAPI *EFI_SMM_INTERRUPT_REGISTER) (
  IN EFI_SMM_HANDLER_ENTRY_POINT2  Handler,
  IN CONST EFI_GUID                *HandlerType OPTIONAL,
  OUT EFI_HANDLE                   *DispatchHandle
  );

typedef EFI_STATUS (EFIAPI *EFI_SMM_INTERRUPT_UNREGISTER) (
  IN EFI_HANDLE  DispatchHandle
  );

typedef struct {
  EFI_TABLE_HEADER                    Hdr;
  CHAR16                              *SmmFirmwareVendor;
  UINT32                              SmmFirmwareRevision;
  VOID                                *SmmInstallConfigurationTable;
  // Four pointers in place of the nested protocol struct: 4 * 8 bytes carry the offset from 48 to
  // 80, where SmmAllocatePool must be.
  VOID                                *SmmIo[4];   // EFI_SMM_CPU_IO2_PROTOCOL: Mem.Read/Write, Io.Read/Write
  EFI_ALLOCATE_POOL                   SmmAllocatePool;
  EFI_FREE_POOL                       SmmFreePool;
  VOID                                *SmmAllocatePages;
  VOID                                *SmmFreePages;
  VOID                                *SmmStartupThisAp;
  UINTN                               CurrentlyExecutingCpu;
  UINTN                               NumberOfCpus;
  // Array with one entry per processor, NumberOfCpus in all, as is CpuSaveState.
  UINTN                               *CpuSaveStateSize;
  VOID                                **CpuSaveState;
  UINTN                               NumberOfTableEntries;
  VOID                                *SmmConfigurationTable;
  EFI_INSTALL_PROTOCOL_INTERFACE      SmmInstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE    SmmUninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL                 SmmHandleProtocol;
  EFI_SMM_REGISTER_PROTOCOL_NOTIFY    SmmRegisterProtocolNotify;
  EFI_LOCATE_HANDLE                   SmmLocateHandle;
  EFI_LOCATE_PROTOCOL                 SmmLocateProtocol;
  VOID                                *SmiManage;
  EFI_SMM_INTERRUPT_REGISTER          SmiHandlerRegister;
  EFI_SMM_INTERRUPT_UNREGISTER        SmiHandlerUnRegister;
} EFI_SMM_SYSTEM_TABLE2;

// Boot services: only LocateProtocol is called, during the entry point.
typedef struct {
  EFI_TABLE_HEADER       Hdr;
  // 24 bytes of header and 37 * 8 bytes of pointers place LocateProtocol at 320.
  VOID                   *Unused[37];    // RaiseTPL .. LocateHandleBuffer
  EFI_LOCATE_PROTOCOL    LocateProtocol;
  // None of these is called; the six pointers bring the table to its full 376 bytes.
  VOID                   *Unused2[6];    // InstallMultipleProtocolInterfaces .. CreateEventEx
} EFI_BOOT_SERVICES;

// One entry of the system table's configuration tables.
typedef struct {
  // Entries are told apart by this GUID, as their order is not fixed.
  EFI_GUID    VendorGuid;
  VOID        *VendorTable;
} EFI_CONFIGURATION_TABLE;

typedef struct {
  EFI_TABLE_HEADER           Hdr;
  CHAR16                     *FirmwareVendor;
  UINT32                     FirmwareRevision;
  VOID                       *Unused[6];        // console handles and protocols
  VOID                       *RuntimeServices;
  EFI_BOOT_SERVICES          *BootServices;
  // Length of the ConfigurationTable array, which has no end marker, so a search must stop at this
  // count.
  UINTN                      NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE    *ConfigurationTable;
} EFI_SYSTEM_TABLE;
#endif // USB_SMM_UEFI_FROM_MDEPKG

static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, SmmIo) == 48, "SmmIo offset");
static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, SmmAllocatePool) == 80, "SmmAllocatePool offset");
static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, NumberOfCpus) == 128, "NumberOfCpus offset");
static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, SmmInstallProtocolInterface) == 168, "SmmInstallProtocolInterface offset");
static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, SmmRegisterProtocolNotify) == 192, "SmmRegisterProtocolNotify offset");
static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, SmmLocateHandle) == 200, "SmmLocateHandle offset");
static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, SmmLocateProtocol) == 208, "SmmLocateProtocol offset");
static_assert (OFFSET_OF (EFI_SMM_SYSTEM_TABLE2, SmiHandlerRegister) == 224, "SmiHandlerRegister offset");
static_assert (sizeof (EFI_SMM_SYSTEM_TABLE2) == 240, "EFI_SMM_SYSTEM_TABLE2 size");
static_assert (OFFSET_OF (EFI_BOOT_SERVICES, LocateProtocol) == 320, "LocateProtocol offset");
static_assert (sizeof (EFI_BOOT_SERVICES) == 376, "EFI_BOOT_SERVICES size");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, RuntimeServices) == 88, "RuntimeServices offset");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, BootServices) == 96, "BootServices offset");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConfigurationTable) == 112, "ConfigurationTable offset");
static_assert (sizeof (EFI_CONFIGURATION_TABLE) == 24, "EFI_CONFIGURATION_TABLE size");
static_assert (sizeof (EFI_SYSTEM_TABLE) == 120, "EFI_SYSTEM_TABLE size");

#endif // UEFI_SMM_SYSTEM_TABLE_H_
