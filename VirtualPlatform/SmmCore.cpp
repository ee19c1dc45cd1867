// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SmmCore.h"

#include <cstdlib>
#include <cstring>

#include "EfiStatusName.h"
#include "Image/SmramHeap.h"
#include "VirtualPlatform.h"

namespace vp {

// Models the SMM core's services: a handle and protocol database, install notifications, pool
// memory and the dispatch of GUIDed SMIs. The free functions placed in the system table find the
// one SmmCore through VirtualPlatform::Current() and forward to its methods, some after checks or
// injected failures. Changes to handles' protocols, notifications and pool blocks raise Revision,
// and Restore accepts a snapshot only while that number is unchanged. Handlers run inside an
// SmiScope, which ties the outermost SMI to the watchdog and the exit hook.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

bool AcceptedHandlerStatus(EFI_STATUS Status)
{
  return Status == EFI_SUCCESS || Status == EFI_INTERRUPT_PENDING || Status == EFI_WARN_INTERRUPT_SOURCE_PENDING ||
         Status == EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
}

std::string DescribeHandlerViolation(const HandlerViolation &Violation)
{
  return Violation.Kind + " SMI handler returned " + EfiStatusName(Violation.Status) +
         ", which the SMM core does not accept";
}

// Only records the status: the dispatch goes on with the same value. The list grows until Restore
// clears it.
void SmmCore::CheckHandlerStatus(const char *Kind, EFI_STATUS Status)
{
  if (!AcceptedHandlerStatus(Status)) {
    Violations.push_back({Kind, Status});
  }
}

namespace {

// The table's functions carry no context argument, so the instance comes from the current
// platform, which must exist before any of them is called.
SmmCore &Core() { return VirtualPlatform::Current().Smm; }

EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) { return Core().AllocatePool(Type, Size, Buffer); }
EFI_STATUS EFIAPI SmmFreePool(VOID *Buffer) { return Core().FreePool(Buffer); }

EFI_STATUS EFIAPI SmmInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type, VOID *Interface)
{
  if (Type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  return Core().Install(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI SmmUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  return Core().Uninstall(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI SmmHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  return Core().HandleProtocol(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI SmmLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *, UINTN *BufferSize, EFI_HANDLE *Buffer)
{
  return Core().LocateHandle(SearchType, Protocol, BufferSize, Buffer);
}

// Injected lookup failures act here and not in SmmCore::LocateProtocol, so C++ code calling the
// method directly is neither counted nor failed. FailOnlyLookup counts from 0: with 2, the third
// request fails, and a negative value turns it off.
EFI_STATUS EFIAPI SmmLocateProtocol(EFI_GUID *Protocol, VOID *, VOID **Interface)
{
  SmmCore &Smm = Core();
  const bool FailThisOne = Smm.FailOnlyLookup >= 0 && Smm.LookupRequests == static_cast<unsigned>(Smm.FailOnlyLookup);
  ++Smm.LookupRequests;
  if (FailThisOne && Interface != nullptr) {
    *Interface = nullptr;
    return EFI_NOT_FOUND;
  }
  return Smm.LocateProtocol(Protocol, Interface);
}

EFI_STATUS EFIAPI SmmRegisterProtocolNotify(CONST EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration)
{
  return Core().RegisterProtocolNotify(Protocol, Function, Registration);
}

EFI_STATUS EFIAPI SmiHandlerRegister(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, CONST EFI_GUID *HandlerType, EFI_HANDLE *DispatchHandle)
{
  return Core().RegisterGuided(Handler, HandlerType, DispatchHandle);
}

EFI_STATUS EFIAPI SmiHandlerUnRegister(EFI_HANDLE DispatchHandle) { return Core().UnregisterGuided(DispatchHandle); }

} // namespace

// The dispatch protocols' members are defined in SmmDispatch.cpp.
void FillDispatchProtocols(SmmCore &Core);

SmmCore::SmmCore()
{
  FillDispatchProtocols(*this);
}

SmmCore::~SmmCore()
{
  if (Smram != nullptr) {
    return; // the blocks go with SMRAM itself
  }
  // Without SMRAM the blocks came from std::malloc, and those still in Pool were not given back
  // through FreePool.
  for (const auto &[Block, Size] : Pool) {
    std::free(Block);
  }
}

// Sets these members alone; the rest of the table keeps what the caller put there.
void SmmCore::FillSystemTable(EFI_SMM_SYSTEM_TABLE2 &Table) const
{
  Table.SmmAllocatePool = SmmAllocatePool;
  Table.SmmFreePool = SmmFreePool;
  Table.SmmInstallProtocolInterface = SmmInstallProtocolInterface;
  Table.SmmUninstallProtocolInterface = SmmUninstallProtocolInterface;
  Table.SmmHandleProtocol = SmmHandleProtocol;
  Table.SmmRegisterProtocolNotify = SmmRegisterProtocolNotify;
  Table.SmmLocateHandle = SmmLocateHandle;
  Table.SmmLocateProtocol = SmmLocateProtocol;
  Table.SmiHandlerRegister = SmiHandlerRegister;
  Table.SmiHandlerUnRegister = SmiHandlerUnRegister;
}

// A handle is the address of its record in Handles. The argument is compared and not dereferenced,
// so an unknown pointer is refused before the callers cast it. Records must therefore keep their
// addresses when others are added.
bool SmmCore::IsHandle(EFI_HANDLE Handle) const
{
  for (const HandleRecord &Record : Handles) {
    if (&Record == Handle) {
      return true;
    }
  }
  return false;
}

EFI_STATUS SmmCore::Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, void *Interface)
{
  if (Handle == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Handle == nullptr) {
    Handles.emplace_back();
    *Handle = &Handles.back();
  } else if (!IsHandle(*Handle)) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Record = static_cast<HandleRecord *>(*Handle);
  // One GUID may appear once per handle, which lets the lookups stop at their first match. A
  // second interface for the same GUID needs another handle.
  for (const auto &Entry : Record->Protocols) {
    if (SameGuid(Entry.first, *Protocol)) {
      return EFI_INVALID_PARAMETER; // already on this handle
    }
  }
  Record->Protocols.emplace_back(*Protocol, Interface);
  ++Revision;
  // A copy of its own, so the comparisons and the pointer given to the callbacks do not depend on
  // the caller's GUID while notifications run.
  const EFI_GUID Installed = *Protocol;
  for (const ProtocolNotify &Notify : Notifies) {
    if (SameGuid(Notify.Protocol, Installed)) {
      // The protocol is already in the database, so a notification can locate it.
      Notify.Function(&Installed, Interface, *Handle);
    }
  }
  return EFI_SUCCESS;
}

// A null Function unregisters: the token in Registration and the GUID must both match one entry.
// Registering does not call Function for interfaces that are already installed.
EFI_STATUS SmmCore::RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, void **Registration)
{
  if (Protocol == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Function == nullptr) {
    for (auto It = Notifies.begin(); It != Notifies.end(); ++It) {
      if (&*It == *Registration && SameGuid(It->Protocol, *Protocol)) {
        Notifies.erase(It);
        ++Revision;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  // The token returned below is the address of this entry, so entries must stay in place while
  // others come and go.
  Notifies.push_back(ProtocolNotify{*Protocol, Function});
  ++Revision;
  *Registration = &Notifies.back();
  return EFI_SUCCESS;
}

EFI_STATUS SmmCore::Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface)
{
  if (Protocol == nullptr || !IsHandle(Handle)) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Record = static_cast<HandleRecord *>(Handle);
  for (auto It = Record->Protocols.begin(); It != Record->Protocols.end(); ++It) {
    // The interface pointer must match too, so a caller cannot remove an entry by GUID alone.
    if (SameGuid(It->first, *Protocol) && It->second == Interface) {
      Record->Protocols.erase(It);
      ++Revision;
      return EFI_SUCCESS; // the handle itself stays: siblings still own it
    }
  }
  return EFI_NOT_FOUND;
}

// On bad arguments the output is left untouched; when the handle merely lacks the protocol, it is
// set to null.
EFI_STATUS SmmCore::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface) const
{
  if (Protocol == nullptr || Interface == nullptr || !IsHandle(Handle)) {
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &Entry : static_cast<const HandleRecord *>(Handle)->Protocols) {
    if (SameGuid(Entry.first, *Protocol)) {
      *Interface = Entry.second;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_UNSUPPORTED;
}

std::vector<EFI_HANDLE> SmmCore::HandlesWith(const EFI_GUID &Protocol) const
{
  std::vector<EFI_HANDLE> Found;
  for (const HandleRecord &Record : Handles) {
    for (const auto &Entry : Record.Protocols) {
      if (SameGuid(Entry.first, Protocol)) {
        // EFI_HANDLE is a pointer to non-const, hence the cast; the record itself is not changed
        // here.
        Found.push_back(const_cast<HandleRecord *>(&Record));
        break;
      }
    }
  }
  return Found;
}

EFI_STATUS SmmCore::LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, UINTN *BufferSize,
                                 EFI_HANDLE *Buffer) const
{
  if (SearchType != ByProtocol || Protocol == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const std::vector<EFI_HANDLE> Found = HandlesWith(*Protocol);
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  const UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // A caller may ask for the size first: with two handles of 8 bytes each and a BufferSize of 0,
  // it gets 16 and EFI_BUFFER_TOO_SMALL. Buffer is checked only after this, so that first call may
  // pass null.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BufferSize = Needed;
  std::memcpy(Buffer, Found.data(), Needed);
  return EFI_SUCCESS;
}

// With several interfaces of one GUID, the one on the earliest created handle wins, since Install
// appends new handles at the end.
EFI_STATUS SmmCore::LocateProtocol(const EFI_GUID *Protocol, void **Interface) const
{
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const HandleRecord &Record : Handles) {
    for (const auto &Entry : Record.Protocols) {
      if (SameGuid(Entry.first, *Protocol)) {
        *Interface = Entry.second;
        return EFI_SUCCESS;
      }
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS SmmCore::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, void **Buffer)
{
  if (Buffer == nullptr || Type != EfiRuntimeServicesData) {
    return EFI_INVALID_PARAMETER;
  }
  // Counts from 0 over the requests that passed the argument check, including those that fail.
  const bool FailThisOne = FailOnlyAllocation >= 0 && AllocationRequests == static_cast<unsigned>(FailOnlyAllocation);
  ++AllocationRequests;
  if (FailAllocationAfter == 0 || FailThisOne) {
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // FailAllocationAfter is the number of allocations still allowed: 2 lets two through, then stays
  // at 0 and fails each later one until it is changed. A negative value means no limit.
  if (FailAllocationAfter > 0) {
    --FailAllocationAfter;
  }
  // Filled with a pattern, as SMRAM holds whatever was there: code that
  // forgets to zero a record shows it.
  void *Memory = Smram != nullptr ? Smram->Allocate(Size) : std::malloc(Size == 0 ? 1 : Size);
  if (Memory == nullptr) {
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // A block of size 0 still gets one byte written, so the allocator must supply at least one; Pool
  // records the size as 0, leaving Outstanding unchanged.
  std::memset(Memory, 0xAF, Size == 0 ? 1 : Size);
  Pool[Memory] = Size;
  Outstanding += Size;
  ++Revision;
  ++Allocations;
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS SmmCore::FreePool(void *Buffer)
{
  // Only the exact start of a live block is accepted. Null, a pointer into a block or one already
  // freed is refused before it reaches the allocator.
  auto It = Pool.find(Buffer);
  if (It == Pool.end()) {
    return EFI_INVALID_PARAMETER;
  }
  Outstanding -= It->second;
  Pool.erase(It);
  ++Revision;
  ReleaseBlock(Buffer);
  return EFI_SUCCESS;
}

void SmmCore::ReleaseBlock(void *Block)
{
  if (Smram != nullptr) {
    Smram->Release(Block);
  } else {
    std::free(Block);
  }
}

bool SmmCore::InPool(const void *Address, uint64_t Length) const
{
  const auto A = reinterpret_cast<uintptr_t>(Address);
  for (const auto &[Block, Size] : Pool) {
    const auto B = reinterpret_cast<uintptr_t>(Block);
    // Compares offsets instead of end addresses, so a huge Length cannot wrap around. For a block
    // at 0x1000 of size 0x100, address 0x10F0 with length 0x10 fits (offset 0xF0, 0x10 left) and
    // length 0x11 does not. A range crossing two adjacent blocks is refused.
    if (A >= B && A - B <= Size && Length <= Size - (A - B)) {
      return true;
    }
  }
  return false;
}

// The handle is a number in pointer form, not an address to read. Restore puts the counter back,
// so a restored run hands out the same values again.
EFI_HANDLE SmmCore::NewDispatchHandle()
{
  NextDispatchHandle += 0x10;
  return reinterpret_cast<EFI_HANDLE>(NextDispatchHandle);
}

EFI_STATUS SmmCore::RegisterGuided(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_GUID *HandlerType, EFI_HANDLE *DispatchHandle)
{
  if (HandlerType == nullptr) {
    return EFI_INVALID_PARAMETER; // root handlers are not needed here
  }
  return Register(Guided, GuidedHandler{Handler, *HandlerType}, DispatchHandle);
}

std::vector<SmmCore::Registration<EFI_GUID>> SmmCore::GuidedRegistrations() const
{
  std::vector<Registration<EFI_GUID>> List;
  for (const auto &[Handle, Entry] : Guided) {
    List.push_back({Handle, Entry.Handler, Entry.Type});
  }
  return List;
}

EFI_STATUS SmmCore::UnregisterGuided(EFI_HANDLE DispatchHandle)
{
  return Unregister(Guided, DispatchHandle);
}

SmmCore::SmiScope::SmiScope(SmmCore &Core) : Core(Core)
{
  // A nested SMI only raises the count and runs within the outer one's time bound.
  if (Core.ActiveSmis++ == 0) {
    watchdog::SmiBegins(Core.SmiLimit);
  }
}

SmmCore::SmiScope::~SmiScope()
{
  if (--Core.ActiveSmis != 0) {
    return;
  }
  // Ends the watch first, so the trace and the exit hook do not count towards the bound.
  watchdog::SmiEnds();
  if (VirtualPlatform::Exists() && VirtualPlatform::Current().Tracing()) {
    VirtualPlatform::Current().Trace({.What = TraceWhat::SmiEnd});
  }
  // ActiveSmis is already 0 here, so an SMI raised from the hook counts as outermost again.
  if (Core.SmiExit) {
    Core.SmiExit();
  }
}

EFI_STATUS SmmCore::Communicate(const EFI_GUID &Guid, void *CommBuffer, UINTN *CommBufferSize)
{
  SmiScope Smi(*this);
  bool Succeeded = false;
  // A copy, so handlers that register or unregister others cannot invalidate this loop; the set to
  // call is fixed on entry.
  std::vector<std::pair<EFI_HANDLE, GuidedHandler>> Targets(Guided.begin(), Guided.end());
  for (const auto &[Handle, Entry] : Targets) {
    if (!SameGuid(Entry.Type, Guid)) {
      continue;
    }
    VirtualPlatform::Current().Trace({.What = TraceWhat::SmiGuided});
    const watchdog::HandlerScope Running("GUIDed SMI", reinterpret_cast<const void *>(Entry.Handler));
    const EFI_STATUS Status = Entry.Handler(Handle, nullptr, CommBuffer, CommBufferSize);
    CheckHandlerStatus("GUIDed", Status);
    if (Status == EFI_SUCCESS || Status == EFI_INTERRUPT_PENDING) {
      // Overrides earlier results: if one handler returned EFI_WARN_INTERRUPT_SOURCE_QUIESCED and
      // the next EFI_INTERRUPT_PENDING, the answer is EFI_NOT_FOUND.
      Succeeded = Status == EFI_SUCCESS;
      break; // a GUIDed SMI ends at the handler that claims it
    }
    // Any other status lets the search go on, and a quiesced source counts as success unless a
    // later handler ends the loop as pending.
    Succeeded = Succeeded || Status == EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }
  return Succeeded ? EFI_SUCCESS : EFI_NOT_FOUND;
}

} // namespace vp

namespace vp {

// Copies the blocks' bytes, but not the protocols, notifications or handlers: Restore relies on
// Revision to show that those did not change.
SmmCore::Saved SmmCore::Save() const
{
  Saved Copy;
  Copy.Revision = Revision;
  Copy.Outstanding = Outstanding;
  // Restore reads Counters and Injections by position, so both orders must be changed together.
  Copy.Counters = {LookupRequests, AllocationRequests, Allocations, FailRegistrationAfter, ActiveSmis};
  Copy.Injections = {FailAllocationAfter, FailOnlyAllocation, FailOnlyLookup};
  Copy.FailNextRegistration = FailNextRegistration;
  Copy.NextDispatchHandle = NextDispatchHandle;
  for (const auto &[Block, Size] : Pool) {
    const auto *Bytes = static_cast<const uint8_t *>(Block);
    Copy.Blocks.push_back({Block, std::vector<uint8_t>(Bytes, Bytes + Size)});
  }
  return Copy;
}

bool SmmCore::Restore(const Saved &Copy)
{
  // Same revision: not one block, protocol, notification or handler came
  // or went, so every address the module holds is still the one saved.
  if (Copy.Revision != Revision) {
    return false;
  }
  for (const Saved::Block &Entry : Copy.Blocks) {
    std::memcpy(Entry.Address, Entry.Bytes.data(), Entry.Bytes.size());
  }
  Outstanding = Copy.Outstanding;
  LookupRequests = Copy.Counters[0];
  AllocationRequests = Copy.Counters[1];
  Allocations = Copy.Counters[2];
  FailRegistrationAfter = Copy.Counters[3];
  ActiveSmis = Copy.Counters[4];
  FailAllocationAfter = Copy.Injections[0];
  FailOnlyAllocation = Copy.Injections[1];
  FailOnlyLookup = Copy.Injections[2];
  FailNextRegistration = Copy.FailNextRegistration;
  NextDispatchHandle = Copy.NextDispatchHandle;
  Violations.clear(); // as the platform's stray accesses: a restored run starts clean
  return true;
}

} // namespace vp
