// SPDX-License-Identifier: BSD-2-Clause-Patent
// The virtual SMM core: the handle and protocol database, the SMRAM pool, the
// GUIDed SMI handlers with their communicate path, and the three dispatch
// protocols (USB-legacy SMIs matched by device path, software SMIs, I/O
// traps). It fills the EFI_SMM_SYSTEM_TABLE2 the module sees through gSmst.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SmiWatchdog.h"
#include "UsbSmmUefi/Uefi.h"

namespace vp {

namespace image {
class SmramHeap;
}

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B);

// What the SMM core's dispatcher takes from an SMI handler: EFI_SUCCESS,
// EFI_INTERRUPT_PENDING and the two interrupt-source warnings. A debug SMM
// core asserts on anything else, and stops the platform in SMM.
bool AcceptedHandlerStatus(EFI_STATUS Status);

// A handler's return the dispatcher does not accept: the kind of handler
// ("GUIDed", "USB-legacy", "software SMI", "I/O trap") and the status.
struct HandlerViolation {
  std::string Kind;
  EFI_STATUS Status;
};

// "GUIDed SMI handler returned EFI_INVALID_PARAMETER, which the SMM core does not accept"
std::string DescribeHandlerViolation(const HandlerViolation &Violation);

class SmmCore {
public:
  SmmCore();
  ~SmmCore(); // the SMRAM goes with the platform, whatever the module still holds
  SmmCore(const SmmCore &) = delete;
  SmmCore &operator=(const SmmCore &) = delete;

  // Fills the service members of Table (NumberOfCpus is the platform's).
  void FillSystemTable(EFI_SMM_SYSTEM_TABLE2 &Table) const;

  // Handle and protocol database.
  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, void *Interface);
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface) const;
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, UINTN *BufferSize,
                          EFI_HANDLE *Buffer) const;
  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, void **Interface) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Protocol) const;
  // Protocol notifications: Function runs after each later install of
  // Protocol; Function NULL ends the registration *Registration.
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, void **Registration);

  // SMRAM pool. Only the module allocates from it.
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, void **Buffer);
  EFI_STATUS FreePool(void *Buffer);
  uint64_t OutstandingBytes() const { return Outstanding; }
  bool InPool(const void *Address, uint64_t Length) const;
  // Image mode: blocks come from SMRAM itself rather than the process heap.
  void UseSmram(image::SmramHeap *Heap) { Smram = Heap; }
  int FailAllocationAfter = -1; // injected: that many more allocations succeed, then all fail
  int FailOnlyAllocation = -1;  // injected: only the allocation request with this number fails
  // Injected: only the module's SmmLocateProtocol call with this number
  // (from 0) finds nothing; the platform's own lookups are not counted.
  int FailOnlyLookup = -1;
  unsigned LookupRequests = 0;
  unsigned AllocationRequests = 0; // every request, failed or not, numbered from 0
  unsigned Allocations = 0;

  // GUIDed SMI handlers and the communicate path.
  EFI_STATUS RegisterGuided(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_GUID *HandlerType, EFI_HANDLE *DispatchHandle);
  EFI_STATUS UnregisterGuided(EFI_HANDLE DispatchHandle);
  // Runs the handlers registered for Guid with the caller's CommBuffer and
  // size pointer, as handed in (they may be anything a caller writes), in
  // the order they registered, until one answers EFI_SUCCESS or
  // EFI_INTERRUPT_PENDING. The caller gets EFI_SUCCESS when the handlers
  // together succeeded (a success, or a quiesced source), and EFI_NOT_FOUND
  // otherwise, also when no handler is registered: what the communicate
  // path of a PI SMM core passes back.
  EFI_STATUS Communicate(const EFI_GUID &Guid, void *CommBuffer, UINTN *CommBufferSize);

  // Every handler return, of any kind, that the dispatcher does not accept,
  // since the core was built or restored.
  const std::vector<HandlerViolation> &HandlerViolations() const { return Violations; }

  // Dispatch protocols.
  EFI_SMM_USB_DISPATCH2_PROTOCOL UsbDispatch;
  EFI_SMM_SW_DISPATCH2_PROTOCOL SwDispatch;
  EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL IoTrapDispatch;

  EFI_STATUS RegisterUsb(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_SMM_USB_REGISTER_CONTEXT *Context, EFI_HANDLE *DispatchHandle);
  EFI_STATUS UnregisterUsb(EFI_HANDLE DispatchHandle) { return Unregister(Usb, DispatchHandle); }
  EFI_STATUS RegisterSw(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_SMM_SW_REGISTER_CONTEXT *Context, EFI_HANDLE *DispatchHandle);
  EFI_STATUS UnregisterSw(EFI_HANDLE DispatchHandle) { return Unregister(Sw, DispatchHandle); }
  EFI_STATUS RegisterIoTrap(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_SMM_IO_TRAP_REGISTER_CONTEXT *Context, EFI_HANDLE *DispatchHandle);
  EFI_STATUS UnregisterIoTrap(EFI_HANDLE DispatchHandle) { return Unregister(IoTraps, DispatchHandle); }

  // USB-legacy SMI of the source named by Device: runs the handlers whose
  // registered device path has the same bytes. Returns how many ran.
  unsigned RaiseUsbLegacySmi(const EFI_DEVICE_PATH_PROTOCOL *Device, unsigned PathLength);
  // Software SMI: runs the handlers registered for CommandValue.
  unsigned RaiseSwSmi(uint8_t CommandValue, uint8_t DataValue, unsigned CpuIndex);
  // I/O trap: runs the handlers whose range covers Port for this direction.
  unsigned RaiseIoTrap(uint16_t Port, bool Write);
  bool IoTrapCovers(uint16_t Port, bool Write) const;

  // What is registered now, by kind.
  unsigned GuidedCount() const { return static_cast<unsigned>(Guided.size()); }
  unsigned UsbCount() const { return static_cast<unsigned>(Usb.size()); }
  unsigned SwCount() const { return static_cast<unsigned>(Sw.size()); }
  unsigned IoTrapCount() const { return static_cast<unsigned>(IoTraps.size()); }

  // The registrations themselves, in the order of their handles.
  template <typename C> struct Registration {
    EFI_HANDLE Handle;
    EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
    C Context;
  };
  std::vector<Registration<EFI_GUID>> GuidedRegistrations() const;
  std::vector<Registration<EFI_SMM_USB_REGISTER_CONTEXT>> UsbRegistrations() const;
  std::vector<Registration<EFI_SMM_SW_REGISTER_CONTEXT>> SwRegistrations() const;
  std::vector<Registration<EFI_SMM_IO_TRAP_REGISTER_CONTEXT>> IoTrapRegistrations() const;

  // Injected: a registration of any kind fails with FailNextRegistration,
  // after FailRegistrationAfter more registrations have succeeded.
  EFI_STATUS FailNextRegistration = EFI_SUCCESS;
  unsigned FailRegistrationAfter = 0;

  // The processors are in SMM from the first SMI raised until the last one
  // returns. A source that asserts its SMI meanwhile is taken after the
  // return, as hardware latches it: SmiExit runs then. An SMI that runs
  // longer than SmiLimit stops the run (SmiWatchdog.h).
  class SmiScope {
  public:
    explicit SmiScope(SmmCore &Core);
    ~SmiScope();
    SmiScope(const SmiScope &) = delete;
    SmiScope &operator=(const SmiScope &) = delete;
  private:
    SmmCore &Core;
  };
  bool InSmm() const { return ActiveSmis != 0; }
  std::function<void()> SmiExit;
  uint64_t SmiLimit = DefaultSmiLimitMicroseconds; // of processor time; 0: unbounded

  // A snapshot of the core as it runs (VirtualPlatform::Snapshot): the
  // bytes of every pool block in use, its counters and injections.
  // Restore puts them back in place and fails, changing nothing, once a
  // block, protocol, notification or handler has come or gone since Save.
  struct Saved {
    struct Block {
      void *Address;
      std::vector<uint8_t> Bytes;
    };
    uint64_t Revision = 0;
    uint64_t Outstanding = 0;
    std::array<unsigned, 5> Counters = {};
    std::array<int, 3> Injections = {};
    EFI_STATUS FailNextRegistration = EFI_SUCCESS;
    uintptr_t NextDispatchHandle = 0;
    std::vector<Block> Blocks;
  };
  Saved Save() const;
  bool Restore(const Saved &Copy);
  // Counts every change of the pool, the database and the handler tables.
  uint64_t Revisions() const { return Revision; }

private:
  struct HandleRecord {
    std::vector<std::pair<EFI_GUID, void *>> Protocols;
  };
  struct ProtocolNotify {
    EFI_GUID Protocol;
    EFI_SMM_NOTIFY_FN Function;
  };
  struct GuidedHandler {
    EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
    EFI_GUID Type;
  };
  struct UsbHandler {
    EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
    EFI_SMM_USB_REGISTER_CONTEXT Context;
    std::vector<uint8_t> Path; // the bytes of the path at registration
  };
  struct SwHandler {
    EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
    EFI_SMM_SW_REGISTER_CONTEXT Context;
  };
  struct IoTrapHandler {
    EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
    EFI_SMM_IO_TRAP_REGISTER_CONTEXT Context;
  };

  template <typename T> EFI_STATUS Register(std::map<EFI_HANDLE, T> &Table, T Entry, EFI_HANDLE *DispatchHandle);
  template <typename T> EFI_STATUS Unregister(std::map<EFI_HANDLE, T> &Table, EFI_HANDLE DispatchHandle);
  EFI_HANDLE NewDispatchHandle();
  // Holds a handler's return to the dispatcher's contract.
  void CheckHandlerStatus(const char *Kind, EFI_STATUS Status);
  void ReleaseBlock(void *Block);
  bool IsHandle(EFI_HANDLE Handle) const;

  std::list<HandleRecord> Handles;    // stable addresses; creation order
  std::list<ProtocolNotify> Notifies; // stable addresses: the registrations
  std::map<void *, UINTN> Pool;
  image::SmramHeap *Smram = nullptr;
  uint64_t Outstanding = 0;
  std::map<EFI_HANDLE, GuidedHandler> Guided;
  std::map<EFI_HANDLE, UsbHandler> Usb;
  std::map<EFI_HANDLE, SwHandler> Sw;
  std::map<EFI_HANDLE, IoTrapHandler> IoTraps;
  uintptr_t NextDispatchHandle = 0x5100;
  unsigned ActiveSmis = 0;
  uint64_t Revision = 0;
  std::vector<HandlerViolation> Violations;
};


template <typename T>
inline EFI_STATUS SmmCore::Register(std::map<EFI_HANDLE, T> &Table, T Entry, EFI_HANDLE *DispatchHandle)
{
  if (DispatchHandle == nullptr || Entry.Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FailNextRegistration != EFI_SUCCESS && FailRegistrationAfter > 0) {
    --FailRegistrationAfter;
  } else if (FailNextRegistration != EFI_SUCCESS) {
    const EFI_STATUS Status = FailNextRegistration;
    FailNextRegistration = EFI_SUCCESS;
    return Status;
  }
  const EFI_HANDLE Handle = NewDispatchHandle();
  Table.emplace(Handle, std::move(Entry));
  ++Revision;
  *DispatchHandle = Handle;
  return EFI_SUCCESS;
}

template <typename T>
inline EFI_STATUS SmmCore::Unregister(std::map<EFI_HANDLE, T> &Table, EFI_HANDLE DispatchHandle)
{
  if (Table.erase(DispatchHandle) != 1) {
    return EFI_INVALID_PARAMETER;
  }
  ++Revision;
  return EFI_SUCCESS;
}

} // namespace vp
