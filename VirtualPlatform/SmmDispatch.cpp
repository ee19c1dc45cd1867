// SPDX-License-Identifier: BSD-2-Clause-Patent
// The USB, software-SMI and I/O-trap dispatch protocols of the virtual SMM
// core, and the raising of those SMIs.
#include <array>
#include <cstring>

#include "SmmCore.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// Connects the SMM dispatch protocols to the platform's SmmCore and runs the handlers registered
// through them. The protocol entry points ignore their This argument and forward to the core of
// the current platform, which checks the context and files the registration in a table for its SMI
// source. Raising an SMI opens an SmiScope, picks its candidates from that table, and looks each
// handle up again just before its call, because an earlier handler may have unregistered it. The
// raise methods return how many handlers ran, so 0 means that nobody took the SMI.
SmmCore &Core() { return VirtualPlatform::Current().Smm; }

EFI_STATUS EFIAPI UsbRegister(CONST EFI_SMM_USB_DISPATCH2_PROTOCOL *, EFI_SMM_HANDLER_ENTRY_POINT2 Handler,
                              CONST EFI_SMM_USB_REGISTER_CONTEXT *Context, EFI_HANDLE *DispatchHandle)
{
  return Core().RegisterUsb(Handler, Context, DispatchHandle);
}

EFI_STATUS EFIAPI UsbUnRegister(CONST EFI_SMM_USB_DISPATCH2_PROTOCOL *, EFI_HANDLE DispatchHandle)
{
  return Core().UnregisterUsb(DispatchHandle);
}

EFI_STATUS EFIAPI SwRegister(CONST EFI_SMM_SW_DISPATCH2_PROTOCOL *, EFI_SMM_HANDLER_ENTRY_POINT2 Handler,
                             EFI_SMM_SW_REGISTER_CONTEXT *Context, EFI_HANDLE *DispatchHandle)
{
  return Core().RegisterSw(Handler, Context, DispatchHandle);
}

EFI_STATUS EFIAPI SwUnRegister(CONST EFI_SMM_SW_DISPATCH2_PROTOCOL *, EFI_HANDLE DispatchHandle)
{
  return Core().UnregisterSw(DispatchHandle);
}

EFI_STATUS EFIAPI IoTrapRegister(CONST EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *, EFI_SMM_HANDLER_ENTRY_POINT2 Handler,
                                 EFI_SMM_IO_TRAP_REGISTER_CONTEXT *Context, EFI_HANDLE *DispatchHandle)
{
  return Core().RegisterIoTrap(Handler, Context, DispatchHandle);
}

EFI_STATUS EFIAPI IoTrapUnRegister(CONST EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL *, EFI_HANDLE DispatchHandle)
{
  return Core().UnregisterIoTrap(DispatchHandle);
}

// Two device paths compared over their first Limit bytes, as the dispatcher
// matches a USB SMI's source against a registration.
bool SamePath(const EFI_DEVICE_PATH_PROTOCOL *Left, const EFI_DEVICE_PATH_PROTOCOL *Right, unsigned Limit)
{
  // Two null paths match and a single null matches nothing; memcmp must not be given either.
  if (Left == nullptr || Right == nullptr) {
    return Left == Right;
  }
  // Both paths must be readable for Limit bytes, since the nodes' own length fields are not
  // consulted.
  return std::memcmp(Left, Right, Limit) == 0;
}

// The handles an SMI is for, taken before the first handler runs (a handler
// may unregister another); kept on the stack for the usual few.
class HandleList {
public:
  void Add(EFI_HANDLE Handle)
  {
    // Count stops at 8 and later handles go to More, so ForEach still visits them in the order
    // they were added: the ninth handle is More[0].
    if (Count < Local.size()) {
      Local[Count++] = Handle;
    } else {
      More.push_back(Handle);
    }
  }
  template <typename F> void ForEach(F Visit) const
  {
    for (size_t Index = 0; Index < Count; ++Index) {
      Visit(Local[Index]);
    }
    for (EFI_HANDLE Handle : More) {
      Visit(Handle);
    }
  }

private:
  std::array<EFI_HANDLE, 8> Local{};
  size_t Count = 0;
  std::vector<EFI_HANDLE> More;
};

} // namespace

void FillDispatchProtocols(SmmCore &Core)
{
  Core.UsbDispatch = {UsbRegister, UsbUnRegister};
  // RegisterSw refuses input values above this maximum. RaiseSwSmi takes an 8-bit command, so a
  // registration for 0x100 could never match.
  Core.SwDispatch = {SwRegister, SwUnRegister, 0xFF};
  Core.IoTrapDispatch = {IoTrapRegister, IoTrapUnRegister};
}

// The registered path is read when the SMI is matched, as the dispatcher
// would: the module keeps its SMRAM copies for good.
EFI_STATUS SmmCore::RegisterUsb(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_SMM_USB_REGISTER_CONTEXT *Context,
                                EFI_HANDLE *DispatchHandle)
{
  if (Context == nullptr || Context->Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Device goes into the table as a pointer, not as a copy of the path, so the path must stay
  // readable for as long as the registration exists.
  return Register(Usb, UsbHandler{Handler, *Context, {}}, DispatchHandle);
}

EFI_STATUS SmmCore::RegisterSw(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_SMM_SW_REGISTER_CONTEXT *Context,
                               EFI_HANDLE *DispatchHandle)
{
  if (Context == nullptr || Context->SwSmiInputValue > SwDispatch.MaximumSwiValue) {
    return EFI_INVALID_PARAMETER;
  }
  return Register(Sw, SwHandler{Handler, *Context}, DispatchHandle);
}

EFI_STATUS SmmCore::RegisterIoTrap(EFI_SMM_HANDLER_ENTRY_POINT2 Handler, const EFI_SMM_IO_TRAP_REGISTER_CONTEXT *Context,
                                   EFI_HANDLE *DispatchHandle)
{
  // A zero length would cover no port. The type check matters because the matching code treats
  // whatever is neither ReadWriteTrap nor WriteTrap as a read trap.
  if (Context == nullptr || Context->Length == 0 || Context->Type >= IoTrapTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  return Register(IoTraps, IoTrapHandler{Handler, *Context}, DispatchHandle);
}

unsigned SmmCore::RaiseUsbLegacySmi(const EFI_DEVICE_PATH_PROTOCOL *Device, unsigned PathLength)
{
  SmiScope Smi(*this);
  HandleList Targets;
  for (const auto &[Handle, Entry] : Usb) {
    if (Entry.Context.Type == UsbLegacy && SamePath(Entry.Context.Device, Device, PathLength)) {
      Targets.Add(Handle);
    }
  }
  unsigned Ran = 0;
  Targets.ForEach([this, &Ran](EFI_HANDLE Handle) {
    const auto Found = Usb.find(Handle);
    if (Found == Usb.end()) {
      return; // unregistered by an earlier handler of this SMI
    }
    const EFI_SMM_HANDLER_ENTRY_POINT2 Handler = Found->second.Handler;
    const EFI_SMM_USB_REGISTER_CONTEXT Context = Found->second.Context;
    const watchdog::HandlerScope Running("USB-legacy SMI", reinterpret_cast<const void *>(Handler));
    CheckHandlerStatus("USB-legacy", Handler(Handle, &Context, nullptr, nullptr));
    ++Ran;
  });
  return Ran;
}

unsigned SmmCore::RaiseSwSmi(uint8_t CommandValue, uint8_t DataValue, unsigned CpuIndex)
{
  SmiScope Smi(*this);
  std::vector<std::pair<EFI_HANDLE, SwHandler>> Targets(Sw.begin(), Sw.end());
  unsigned Ran = 0;
  for (const auto &[Handle, Entry] : Targets) {
    if (Entry.Context.SwSmiInputValue != CommandValue || Sw.count(Handle) == 0) {
      continue;
    }
    EFI_SMM_SW_CONTEXT SwContext = {};
    SwContext.SwSmiCpuIndex = CpuIndex;
    SwContext.CommandPort = CommandValue;
    SwContext.DataPort = DataValue;
    UINTN Size = sizeof(SwContext);
    const watchdog::HandlerScope Running("software SMI", reinterpret_cast<const void *>(Entry.Handler));
    CheckHandlerStatus("software SMI", Entry.Handler(Handle, &Entry.Context, &SwContext, &Size));
    ++Ran;
  }
  return Ran;
}

namespace {

// C appears only in the return type and cannot be deduced, so callers name it; Table is deduced
// from the argument.
template <typename C, typename Table> std::vector<SmmCore::Registration<C>> ListOf(const Table &Entries)
{
  std::vector<SmmCore::Registration<C>> List;
  for (const auto &[Handle, Entry] : Entries) {
    List.push_back({Handle, Entry.Handler, Entry.Context});
  }
  return List;
}

} // namespace

std::vector<SmmCore::Registration<EFI_SMM_USB_REGISTER_CONTEXT>> SmmCore::UsbRegistrations() const
{
  return ListOf<EFI_SMM_USB_REGISTER_CONTEXT>(Usb);
}

std::vector<SmmCore::Registration<EFI_SMM_SW_REGISTER_CONTEXT>> SmmCore::SwRegistrations() const
{
  return ListOf<EFI_SMM_SW_REGISTER_CONTEXT>(Sw);
}

std::vector<SmmCore::Registration<EFI_SMM_IO_TRAP_REGISTER_CONTEXT>> SmmCore::IoTrapRegistrations() const
{
  return ListOf<EFI_SMM_IO_TRAP_REGISTER_CONTEXT>(IoTraps);
}

bool SmmCore::IoTrapCovers(uint16_t Port, bool Write) const
{
  for (const auto &[Handle, Entry] : IoTraps) {
    // For a read, Write is false: a WriteTrap gives false == true and is skipped, while a ReadTrap
    // gives false == false and matches.
    const bool Direction = Entry.Context.Type == ReadWriteTrap || (Write == (Entry.Context.Type == WriteTrap));
    // The end is exclusive: Address 0x60 with Length 5 covers 0x60 to 0x64. The sum is computed
    // wider than 16 bits, so a range ending at port 0xFFFF does not wrap to 0.
    if (Direction && Port >= Entry.Context.Address && Port < Entry.Context.Address + Entry.Context.Length) {
      return true;
    }
  }
  return false;
}

unsigned SmmCore::RaiseIoTrap(uint16_t Port, bool Write)
{
  SmiScope Smi(*this);
  std::vector<std::pair<EFI_HANDLE, IoTrapHandler>> Targets(IoTraps.begin(), IoTraps.end());
  unsigned Ran = 0;
  for (const auto &[Handle, Entry] : Targets) {
    const bool Direction = Entry.Context.Type == ReadWriteTrap || (Write == (Entry.Context.Type == WriteTrap));
    if (!Direction || Port < Entry.Context.Address || Port >= Entry.Context.Address + Entry.Context.Length) {
      continue;
    }
    if (IoTraps.count(Handle) == 0) {
      continue;
    }
    const watchdog::HandlerScope Running("I/O trap SMI", reinterpret_cast<const void *>(Entry.Handler));
    CheckHandlerStatus("I/O trap", Entry.Handler(Handle, &Entry.Context, nullptr, nullptr));
    ++Ran;
  }
  return Ran;
}

} // namespace vp
