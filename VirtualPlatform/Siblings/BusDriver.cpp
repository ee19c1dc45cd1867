// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Siblings/BusDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Siblings/HostControllerDriver.h"
#include "Siblings/LocateCore.h"
#include "Usb/EhciController.h"
#include "Usb/UsbDevice.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// Plays the USB bus driver of the virtual platform: it gives each device on a started controller's
// root ports an address and a USB I/O protocol, and tells the core module when the device comes or
// goes. Load must come first, as it puts Start and Stop into the core protocol; Start then
// enumerates a controller's ports, and PortChanged keeps the records in step until Stop. The
// protocol functions are static, so they reach the object through Current and the record through
// the address of its embedded protocol. Records therefore must not move in memory while they are
// published.
constexpr uint8_t HighestAddress = 126; // 127 is the repeat timer's pseudo device

} // namespace

// The binding and USB I/O functions get no pointer to this object, so the one living instance is
// kept here; null outside its lifetime, which those functions check.
BusDriver *BusDriver::Current = nullptr;

BusDriver::BusDriver(VirtualPlatform &Platform, HostControllerDriver &Hc, std::vector<EhciController *> Controllers)
  : Vp(Platform), HcDriver(Hc), Hcs(std::move(Controllers))
{
  // Throwing before Current is set leaves the first driver in charge; the destructor does not run
  // for an object whose constructor threw, so Current is not cleared either.
  if (Current != nullptr) {
    throw std::logic_error("only one bus driver may exist at a time");
  }
  Current = this;
}

BusDriver::~BusDriver()
{
  // The protocol database holds pointers into the records, so they are taken out before the
  // records are freed. Unlike Remove, this does not call DisconnectDevice.
  for (auto &Record : Records) {
    Vp.Smm.Uninstall(Record->Device.DeviceHandle, &gEfiUsbIoProtocolGuid, &Record->Device.UsbIo);
  }
  Current = nullptr;
}

EFI_STATUS BusDriver::Load()
{
  const EFI_STATUS Status = LocateCoreProtocol(Vp, CoreProtocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CoreProtocol->BusBinding.Start = Start;
  CoreProtocol->BusBinding.Stop = Stop;
  CoreProtocol->BusBinding.Version = 0x10;
  return EFI_SUCCESS;
}

std::optional<unsigned> BusDriver::BoundController(const EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller)
{
  BusDriver *Bus = Current;
  // A call counts as ours only if This is the very BusBinding that Load filled; before Load there
  // is none, and the call is refused.
  if (Bus == nullptr || Bus->CoreProtocol == nullptr || This != &Bus->CoreProtocol->BusBinding) {
    return std::nullopt;
  }
  return Bus->HcDriver.ControllerOf(Controller);
}

BusDriver::DeviceRecord *BusDriver::FromUsbIo(const EFI_USB_IO_PROTOCOL *This) const
{
  // Only addresses are compared, so a foreign or stale pointer yields null without being read
  // through.
  for (const auto &Record : Records) {
    if (This == &Record->Device.UsbIo) {
      return Record.get();
    }
  }
  return nullptr;
}

BusDriver::DeviceRecord *BusDriver::OnPort(unsigned Controller, unsigned Port) const
{
  for (const auto &Record : Records) {
    if (Record->Controller == Controller && Record->Port == Port) {
      return Record.get();
    }
  }
  return nullptr;
}

bool BusDriver::Present(const DeviceRecord &Record) const
{
  // A record can outlast its device until PortChanged removes it. The device must be the same
  // object that was enumerated, not another one since plugged into that port, and the controller
  // must be both started by its driver and running.
  return Hcs[Record.Controller]->DeviceOn(Record.Port) == Record.Virtual && HcDriver.Started(Record.Controller) &&
         Hcs[Record.Controller]->Running();
}

UsbDevice *BusDriver::DeviceAt(unsigned Controller, uint8_t Address) const
{
  for (const auto &Record : Records) {
    if (Record->Controller == Controller && Record->Address == Address) {
      return Present(*Record) ? Record->Virtual : nullptr;
    }
  }
  return nullptr;
}

uint8_t BusDriver::FreeAddress(unsigned Controller) const
{
  // Takes the lowest address unused on this controller: with 1 and 3 taken, it gives 2. Different
  // controllers may use the same address. 0 means none is left; it is USB's default address, so it
  // cannot be mistaken for an assigned one.
  for (uint8_t Address = 1; Address <= HighestAddress; ++Address) {
    if (std::none_of(Records.begin(), Records.end(), [&](const auto &Record) {
          return Record->Controller == Controller && Record->Address == Address;
        })) {
      return Address;
    }
  }
  return 0;
}

const BusDriver::DeviceHistory *BusDriver::History(const UsbDevice &Device) const
{
  auto It = Histories.find(&Device);
  return It == Histories.end() ? nullptr : &It->second;
}

USB_SMM_DEVICE *BusDriver::Record(const UsbDevice &Device) const
{
  for (const auto &Record : Records) {
    if (Record->Virtual == &Device) {
      return &Record->Device;
    }
  }
  return nullptr;
}

// ---- Enumeration -------------------------------------------------------------

void BusDriver::Enumerate(unsigned Controller, unsigned Port)
{
  UsbDevice *Device = Hcs[Controller]->DeviceOn(Port);
  // The order matters: the port is reset only when it holds a device without a record, so a second
  // Start leaves devices already enumerated undisturbed.
  if (Device == nullptr || OnPort(Controller, Port) != nullptr || !HcDriver.ResetPort(Controller, Port)) {
    return;
  }
  const uint8_t Address = FreeAddress(Controller);
  if (Address == 0) {
    return;
  }
  Device->Reset();
  Device->Enumerate(Address);

  // Each record has its own heap block, so its address stays the same while the vector grows. The
  // core module's pointer, the handle's protocol and the record's own InterfaceDescriptor pointer
  // all depend on that.
  auto Record = std::make_unique<DeviceRecord>();
  Record->Device = {};
  std::memcpy(Record->Device.BusPrivate, &RecordSignature, sizeof RecordSignature);
  Record->Interface = Device->InterfaceDescriptor();
  Record->Device.InterfaceDescriptor = &Record->Interface;
  Record->Device.UsbIo.UsbControlTransfer = ControlTransfer;
  Record->Device.UsbIo.UsbAsyncInterruptTransfer = AsyncInterruptTransfer;
  Record->Device.UsbIo.UsbGetInterfaceDescriptor = GetInterfaceDescriptor;
  Record->Device.UsbIo.UsbGetEndpointDescriptor = GetEndpointDescriptor;
  Record->Device.DeviceId = Device->Config().DeviceId;
  Record->Virtual = Device;
  Record->Controller = Controller;
  Record->Port = Port;
  Record->Address = Address;
  EFI_HANDLE Handle = nullptr;
  // On failure the record is dropped before it enters Records, so its address stays free and no
  // history entry is made.
  if (EFI_ERROR(Vp.Smm.Install(&Handle, &gEfiUsbIoProtocolGuid, &Record->Device.UsbIo))) {
    return;
  }
  Record->Device.DeviceHandle = Handle;
  DeviceRecord *Raw = Record.get();
  // The record must be listed before ConnectDevice is called: a USB I/O request made from inside
  // that call is looked up in Records and would otherwise be refused. Raw is taken first because
  // the move empties Record.
  Records.push_back(std::move(Record));

  DeviceHistory &History = Histories[Device];
  History.Handle = Handle;
  Vp.Trace({
    .What = TraceWhat::UsbEnumerated,
    .Port = static_cast<uint16_t>(Port),
    .Controller = static_cast<int>(Controller),
    .Address = Address,
    .Device = &Device->Name(),
  });
  if (CoreProtocol != nullptr && CoreProtocol->ConnectDevice != nullptr) {
    // The answer is only noted; a device the core module turns down keeps its record, address and
    // handle.
    History.Connect = CoreProtocol->ConnectDevice(&Raw->Device);
    ++History.Connects;
  }
}

void BusDriver::Remove(DeviceRecord *Record)
{
  DeviceHistory &History = Histories[Record->Virtual];
  // The core module is told first, while the protocol is still installed and its requests still
  // find the record. Transfers are dropped and the protocol uninstalled before the erase at the
  // end frees the record, after which the pointer is dead.
  if (CoreProtocol != nullptr && CoreProtocol->DisconnectDevice != nullptr) {
    History.Disconnect = CoreProtocol->DisconnectDevice(&Record->Device);
    ++History.Disconnects;
  }
  HcDriver.DropTransfers(Record->Controller, Record->Address);
  Vp.Smm.Uninstall(Record->Device.DeviceHandle, &gEfiUsbIoProtocolGuid, &Record->Device.UsbIo);
  Vp.Trace({.What = TraceWhat::UsbRemoved, .Device = &Record->Virtual->Name()});
  std::erase_if(Records, [Record](const auto &Entry) { return Entry.get() == Record; });
}

void BusDriver::PortChanged(unsigned Controller, unsigned Port, bool Connected)
{
  if (StartedControllers.count(Controller) == 0) {
    return; // enumerated at the next Start
  }
  // The old record goes first even when something is connected, because Enumerate skips a port
  // that still has one.
  if (DeviceRecord *Old = OnPort(Controller, Port)) {
    Remove(Old);
  }
  if (Connected) {
    Enumerate(Controller, Port);
  }
}

EFI_STATUS EFIAPI BusDriver::Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  const std::optional<unsigned> Index = BoundController(This, Controller);
  if (!Index) {
    return EFI_INVALID_PARAMETER;
  }
  BusDriver *Bus = Current;
  if (!Bus->HcDriver.Started(*Index)) {
    return EFI_DEVICE_ERROR;
  }
  // From here on PortChanged acts on this controller, even while the ports below are being
  // enumerated.
  Bus->StartedControllers.insert(*Index);
  for (unsigned Port = 0; Port < EhciController::PortCount; ++Port) {
    if ((Bus->Hcs[*Index]->PortSc(Port) & EhciController::PortConnect) != 0) {
      Bus->Enumerate(*Index, Port);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BusDriver::Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *)
{
  const std::optional<unsigned> Index = BoundController(This, Controller);
  if (!Index) {
    return EFI_INVALID_PARAMETER;
  }
  BusDriver *Bus = Current;
  // Remove erases from Records, which would break a loop running over it, so the leaving records
  // are collected first.
  std::vector<DeviceRecord *> Leaving;
  for (const auto &Record : Bus->Records) {
    if (Record->Controller == *Index) {
      Leaving.push_back(Record.get());
    }
  }
  for (DeviceRecord *Record : Leaving) {
    Bus->Remove(Record);
  }
  Bus->StartedControllers.erase(*Index);
  return EFI_SUCCESS;
}

// ---- EFI_USB_IO_PROTOCOL -----------------------------------------------------

bool BusDriver::FailThisRequest()
{
  // The number is compared before counting: FailOnlyRequest 2 fails the third request. A negative
  // value matches none, and failed requests count too.
  const bool Fail = FailOnlyRequest >= 0 && Requests == static_cast<unsigned>(FailOnlyRequest);
  ++Requests;
  return Fail;
}

EFI_STATUS EFIAPI BusDriver::ControlTransfer(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                             EFI_USB_DATA_DIRECTION Direction, UINT32 Timeout, VOID *Data, UINTN DataLength,
                                             UINT32 *Status)
{
  BusDriver *Bus = Current;
  DeviceRecord *Record = Bus != nullptr ? Bus->FromUsbIo(This) : nullptr;
  if (Record == nullptr || Request == nullptr || Status == nullptr || Direction > EfiUsbNoData) {
    return EFI_INVALID_PARAMETER;
  }
  if (Bus->FailThisRequest()) {
    *Status = EFI_USB_ERR_TIMEOUT;
    return EFI_DEVICE_ERROR;
  }
  const bool HasData = Direction != EfiUsbNoData;
  // A data stage needs both a buffer and a length, and no data stage allows neither. EfiUsbDataIn
  // with length 0 fails the first test; EfiUsbNoData with a null buffer and length 8 passes it and
  // fails the second.
  if (HasData != (Data != nullptr && DataLength != 0) || (!HasData && (Data != nullptr || DataLength != 0))) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_USB_DEVICE_REQUEST Setup = *Request;
  if (!Bus->Present(*Record)) {
    *Status = EFI_USB_ERR_TIMEOUT;
    return EFI_DEVICE_ERROR;
  }
  std::vector<uint8_t> DataOut;
  if (Direction == EfiUsbDataOut) {
    DataOut.assign(static_cast<uint8_t *>(Data), static_cast<uint8_t *>(Data) + DataLength);
  }
  ControlResult Result = Record->Virtual->Control(Setup, Timeout, DataOut);
  // Bit 7 of the request type gives the direction, set for device to host. Type 0xA1 sent with
  // EfiUsbDataOut thus ends as a stall, though the device has already handled the request.
  const bool SetupIn = (Setup.RequestType & 0x80) != 0;
  if (!EFI_ERROR(Result.Status) && HasData && SetupIn != (Direction == EfiUsbDataIn)) {
    Result = {EFI_DEVICE_ERROR, EFI_USB_ERR_STALL, {}}; // the data stage goes the other way than the device's
  }
  if (!EFI_ERROR(Result.Status) && Direction == EfiUsbDataIn) {
    // A short answer fills only the start of the buffer: 4 bytes into a buffer of 8 leave the last
    // 4 as they were. A longer one is cut to DataLength.
    std::memcpy(Data, Result.DataIn.data(), std::min<size_t>(Result.DataIn.size(), DataLength));
  }
  *Status = Result.UsbStatus;
  Bus->Vp.Trace({
    .What = TraceWhat::UsbControl,
    .RequestType = Setup.RequestType,
    .Request = Setup.Request,
    .RequestValue = Setup.Value,
    .RequestIndex = Setup.Index,
    .Status = Result.Status,
    .UsbStatus = Result.UsbStatus,
    .Device = &Record->Virtual->Name(),
  });
  return Result.Status;
}

EFI_STATUS EFIAPI BusDriver::AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL *This, UINT8 DeviceEndpoint, BOOLEAN IsNewTransfer,
                                                    UINTN PollingInterval, UINTN DataLength,
                                                    EFI_ASYNC_USB_TRANSFER_CALLBACK InterruptCallBack, VOID *Context)
{
  BusDriver *Bus = Current;
  DeviceRecord *Record = Bus != nullptr ? Bus->FromUsbIo(This) : nullptr;
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Bus->FailThisRequest()) {
    return EFI_DEVICE_ERROR;
  }
  // Cancelling a transfer takes this path too, with IsNewTransfer false, and so also uses up a
  // request number.
  return Bus->HcDriver.AsyncInterrupt(Record->Controller, {Record->Address, DeviceEndpoint, IsNewTransfer != FALSE,
                                                           PollingInterval, DataLength, InterruptCallBack, Context});
}

EFI_STATUS EFIAPI BusDriver::GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor)
{
  BusDriver *Bus = Current;
  DeviceRecord *Record = Bus != nullptr ? Bus->FromUsbIo(This) : nullptr;
  if (Record == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Bus->FailThisRequest()) {
    return EFI_DEVICE_ERROR;
  }
  *Descriptor = Record->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BusDriver::GetEndpointDescriptor(EFI_USB_IO_PROTOCOL *This, UINT8 EndpointIndex,
                                                   EFI_USB_ENDPOINT_DESCRIPTOR *Descriptor)
{
  BusDriver *Bus = Current;
  DeviceRecord *Record = Bus != nullptr ? Bus->FromUsbIo(This) : nullptr;
  if (Record == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Bus->FailThisRequest()) {
    return EFI_DEVICE_ERROR;
  }
  if (EndpointIndex >= Record->Interface.NumEndpoints) {
    return EFI_NOT_FOUND;
  }
  // The device fills a local copy, so the caller's descriptor stays untouched on failure.
  EFI_USB_ENDPOINT_DESCRIPTOR Found = {};
  const EFI_STATUS Status = Record->Virtual->EndpointDescriptor(EndpointIndex, Found);
  if (!EFI_ERROR(Status)) {
    *Descriptor = Found;
  }
  return Status;
}

} // namespace vp

namespace vp {

BusDriver::Saved BusDriver::Save() const
{
  Saved Copy{FailOnlyRequest, Requests, CoreProtocol, {}, Histories, StartedControllers};
  for (const auto &Record : Records) {
    // The record's address is kept beside its contents, so that Restore can tell whether the same
    // records are still there.
    Copy.Records.emplace_back(Record.get(), *Record);
  }
  return Copy;
}

bool BusDriver::Restore(const Saved &Copy)
{
  if (Records.size() != Copy.Records.size()) {
    return false;
  }
  // All addresses are compared before anything is written, so a refusal leaves the driver as it
  // was. The contents then go back in place, which keeps the pointers held by the core module
  // good.
  for (size_t Index = 0; Index < Records.size(); ++Index) {
    if (Records[Index].get() != Copy.Records[Index].first) {
      return false;
    }
  }
  for (size_t Index = 0; Index < Records.size(); ++Index) {
    *Records[Index] = Copy.Records[Index].second;
  }
  FailOnlyRequest = Copy.FailOnlyRequest;
  Requests = Copy.Requests;
  CoreProtocol = Copy.CoreProtocol;
  Histories = Copy.Histories;
  StartedControllers = Copy.StartedControllers;
  return true;
}

} // namespace vp
