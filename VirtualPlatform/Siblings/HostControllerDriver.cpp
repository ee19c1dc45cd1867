// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Siblings/HostControllerDriver.h"

#include <cstdio>
#include <stdexcept>

#include "Siblings/LocateCore.h"
#include "Usb/EhciController.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// Written whole to USBCMD, not merged with what was there: the value also sets the threshold field
// in bits 16 to 23, which the reset before it has put back to its default.
constexpr uint32_t RunWithDefaultThreshold = 0x00080000 | EhciController::CmdRun;
// Start sets this mask and Stop clears the same one, so a source added here is handled on both
// sides.
constexpr uint32_t StartSmiEnables = EhciController::StsInterrupt | EhciController::StsError |
                                     EhciController::StsPortChange | EhciController::StsHostSystemError |
                                     EhciController::LegCtlOwnershipEnable; // 0x2017
// Change bits in PORTSC are cleared by writing 1. A value read from the register has to lose them
// before it is written back, or changes nobody has looked at would be acknowledged.
constexpr uint32_t PortChangeBits = EhciController::PortConnectChange | EhciController::PortEnableChange | 0x20;
constexpr size_t MaxPollingInterval = 255;

std::string HcName(unsigned Index) { return "hc" + std::to_string(Index); }

} // namespace

// One controller's data as others see it: the core module's table points at Record and
// PortContext, and the SMM database at Protocol. Each state is therefore allocated on its own and
// never moved, even when the States vector grows.
struct HostControllerDriver::ControllerState {
  explicit ControllerState(EhciController &Hc) : Controller(Hc) {}
  EhciController &Controller;
  HC_DRIVER_RECORD Record = {};
  HC_PORT_CHANGE_CONTEXT PortContext = {};
  EFI_USB2_HC_PROTOCOL Protocol = {};
  EFI_HANDLE Handle = nullptr;
  bool Started = false;
  bool ProtocolInstalled = false;
  std::unique_ptr<InterruptTransfers> Transfers;
};

// The binding and protocol entry points are static functions without an instance argument; this is
// how they find the driver.
HostControllerDriver *HostControllerDriver::Current = nullptr;

HostControllerDriver::HostControllerDriver(VirtualPlatform &Platform, std::vector<EhciController *> Controllers)
  : Vp(Platform)
{
  if (Current != nullptr) {
    throw std::logic_error("only one host-controller driver may exist at a time");
  }
  Current = this;
  // States is indexed by position, while the callbacks and traces use Controller->Index(). The two
  // are used interchangeably, so the controllers must be passed in index order, starting from 0.
  for (EhciController *Controller : Controllers) {
    auto State = std::make_unique<ControllerState>(*Controller);
    const unsigned Index = Controller->Index();
    // The one function of the protocol that is served; the value-initialised rest stays NULL.
    State->Protocol.AsyncInterruptTransfer = HcAsyncInterruptTransfer;
    State->Protocol.MajorRevision = 2;
    // Captures the index, not the state, so each poll goes through PollDevice with the controller
    // it belongs to.
    State->Transfers = std::make_unique<InterruptTransfers>(
      Vp.Time, *Controller, [this, Index](const InterruptTransferRequest &Request) { return PollDevice(Index, Request); });
    State->Transfers->Trace = [this](const TraceEvent &Event) { Vp.Trace(Event); };
    // BeforeCompletion is looked up at each completion, so it may be set or replaced after
    // construction.
    State->Transfers->BeforeCallback = [this, Index](const InterruptTransferRequest &Request) {
      if (BeforeCompletion) {
        BeforeCompletion(Index, Request.DeviceAddress);
      }
    };
    States.push_back(std::move(State));
  }
}

HostControllerDriver::Saved HostControllerDriver::Save() const
{
  // The empty braces are the controller list, filled by the loop below in the order of States.
  Saved Copy{CoreProtocol, PseudoPeriodMicroseconds, StopKeepsSmiEnables, {}, CallLog, MisuseLog};
  for (const auto &State : States) {
    Copy.Controllers.push_back({State->Record, State->PortContext, State->Protocol, State->Handle, State->Started,
                                State->ProtocolInstalled, State->Transfers->Save()});
  }
  return Copy;
}

void HostControllerDriver::Restore(const Saved &Copy)
{
  CoreProtocol = Copy.CoreProtocol;
  PseudoPeriodMicroseconds = Copy.PseudoPeriodMicroseconds;
  StopKeepsSmiEnables = Copy.StopKeepsSmiEnables;
  CallLog = Copy.CallLog;
  MisuseLog = Copy.MisuseLog;
  // Controllers are matched by position and assigned in place, which keeps the addresses held by
  // the core module valid. Handle and ProtocolInstalled are only copied: nothing is installed or
  // uninstalled here, so the SMM database has to be brought back to the same point separately.
  for (size_t Index = 0; Index < States.size() && Index < Copy.Controllers.size(); ++Index) {
    ControllerState &State = *States[Index];
    const SavedController &Saved = Copy.Controllers[Index];
    State.Record = Saved.Record;
    State.PortContext = Saved.PortContext;
    State.Protocol = Saved.Protocol;
    State.Handle = Saved.Handle;
    State.Started = Saved.Started;
    State.ProtocolInstalled = Saved.ProtocolInstalled;
    State.Transfers->Restore(Saved.Transfers);
  }
}

HostControllerDriver::~HostControllerDriver()
{
  for (auto &State : States) {
    State->Transfers->DropAll();
    // The database holds the address of State->Protocol, which is freed with the state, so it has
    // to be uninstalled first.
    if (State->ProtocolInstalled) {
      Vp.Smm.Uninstall(State->Handle, &gEfiUsb2HcProtocolGuid, &State->Protocol);
    }
  }
  // The core protocol still holds the function pointers Load put there. With Current NULL they
  // answer with an error and do not reach freed state.
  Current = nullptr;
}

EFI_STATUS HostControllerDriver::Load()
{
  // On failure nothing has been filled in, and the error goes back to the caller as it is.
  const EFI_STATUS Status = LocateCoreProtocol(Vp, CoreProtocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CoreProtocol->HcBinding.Supported = Supported;
  CoreProtocol->HcBinding.Start = Start;
  CoreProtocol->HcBinding.Stop = Stop;
  CoreProtocol->HcBinding.Version = 0x10;
  CoreProtocol->HcTransferComplete = TransferComplete;
  CoreProtocol->PortChange = PortChange;
  return EFI_SUCCESS;
}

void HostControllerDriver::Misuse(const std::string &What)
{
  // Logged before it is traced, because the trace note points into the logged string. A later
  // entry may move the strings, so the pointer is good only during the Trace call.
  MisuseLog.push_back(What);
  Vp.Trace({.What = TraceWhat::HcMisuse, .Note = MisuseLog.back().c_str()});
}

// ---- Bindings --------------------------------------------------------------

EFI_STATUS HostControllerDriver::SupportedIndex(unsigned Index) const
{
  // Both limits count: the first is the interface's maximum number of controllers, the second is
  // how many this driver was given.
  return Index < UsbSmmMaxHostControllers && Index < States.size() ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

HostControllerDriver *HostControllerDriver::Bound(const EFI_DRIVER_BINDING_PROTOCOL *This)
{
  HostControllerDriver *Driver = Current;
  // Accepts only the HcBinding that Load filled. The test for a NULL CoreProtocol comes first, as
  // a call may arrive before Load.
  return Driver != nullptr && Driver->CoreProtocol != nullptr && This == &Driver->CoreProtocol->HcBinding ? Driver : nullptr;
}

EFI_STATUS EFIAPI HostControllerDriver::Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)
{
  HostControllerDriver *Driver = Bound(This);
  if (Driver == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Driver->SupportedIndex(static_cast<unsigned>(Driver->CoreProtocol->CurrentController));
}

// The controller is the one in CoreProtocol->CurrentController, not the one of the handle, which
// is ignored. The caller has to set that field before the call.
EFI_STATUS EFIAPI HostControllerDriver::Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)
{
  HostControllerDriver *Driver = Bound(This);
  if (Driver == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Index = Driver->CoreProtocol->CurrentController;
  // The full UINTN is compared before the cast: with a 64-bit UINTN, 0x100000000 would otherwise
  // become controller 0.
  if (Index >= UsbSmmMaxHostControllers || EFI_ERROR(Driver->SupportedIndex(static_cast<unsigned>(Index)))) {
    return EFI_UNSUPPORTED;
  }
  return Driver->StartController(static_cast<unsigned>(Index));
}

EFI_STATUS EFIAPI HostControllerDriver::Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *)
{
  HostControllerDriver *Driver = Bound(This);
  if (Driver == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Unlike Start, Stop goes by the handle. A controller never started has none and cannot be found
  // here.
  const std::optional<unsigned> Index = Driver->ControllerOf(Controller);
  if (!Index) {
    Driver->Misuse("Stop of a handle that is no controller of this driver");
    return EFI_INVALID_PARAMETER;
  }
  return Driver->StopController(*Index);
}

bool HostControllerDriver::RangeTaken(unsigned Index, uint32_t Base) const
{
  for (unsigned Other = 0; Other < States.size(); ++Other) {
    // The controller itself is left out, since it would overlap its own range.
    if (Other != Index && States[Other]->Controller.Bar0Overlaps(Base)) {
      return true;
    }
  }
  return false;
}

// Takes the controller as the platform firmware left it, resets and runs it,
// and takes the legacy-support SMIs and the BIOS-owned semaphore. A
// controller already started keeps running as it is; only its entry is
// filled again.
EFI_STATUS HostControllerDriver::StartController(unsigned Index)
{
  ControllerState &State = *States[Index];
  if (State.Started) {
    FillEntry(Index);
    return EFI_SUCCESS;
  }
  EhciController &Hc = State.Controller;
  const uint64_t Config = Hc.PciAddress();
  // The low four bits of a memory BAR are flags, not address: 0xE0000008 gives 0xE0000000.
  uint32_t Bar0 = Vp.Pci.Read(Config + EhciController::Bar0Register, 4) & ~0xFu;
  // Unassigned, or moved where nothing reaches the controller (low memory,
  // the PCI Express window, the chipset's registers, normal RAM, SMRAM):
  // the platform firmware's assignment is taken again, so a careful driver
  // never records a base in memory.
  if (!RecordsBar0AsFound && (Bar0 == 0 || !Vp.ReachesDevices(Bar0))) {
    Bar0 = Hc.AssignedBar0();
    // The OS may have given that range to another controller meanwhile: two
    // devices on one range answer for each other, so this one is not run.
    if (RangeTaken(Index, Bar0)) {
      Misuse(HcName(Index) + " BAR0 range taken by another controller at Start");
      return EFI_DEVICE_ERROR;
    }
    Vp.Pci.Write(Config + EhciController::Bar0Register, 4, Bar0);
  }
  // Memory decoding has to be on before the register writes below can reach the controller. The
  // other command bits are kept.
  const uint32_t Command = Vp.Pci.Read(Config + EhciController::CommandRegister, 2);
  Vp.Pci.Write(Config + EhciController::CommandRegister, 2,
               Command | EhciController::CommandMemorySpace | EhciController::CommandBusMaster);

  State.Record.Signature = HcRecordSignature;
  State.Record.ControllerIndex = Index;
  State.Record.PciAddress = Config;
  // Holds BAR0 itself; the register constants used with it are offsets from there.
  State.Record.OperationalBase = Bar0;
  State.PortContext = {PortContextSignature, Index};

  // Transfers left from an earlier run go before the reset, so none of them completes on the
  // restarted controller.
  State.Transfers->DropAll();
  Vp.MmioWrite(Bar0 + EhciController::UsbCmdRegister, 4, EhciController::CmdReset);
  // Comes after the reset, because an EHCI reset clears this flag; 1 routes the root ports to this
  // controller.
  Vp.MmioWrite(Bar0 + EhciController::ConfigFlagRegister, 4, 1);
  Vp.MmioWrite(Bar0 + EhciController::UsbCmdRegister, 4, RunWithDefaultThreshold);

  // Only a controller whose legacy-support SMIs the core module services
  // gets them: an enabled source nobody acknowledges would never let go.
  if (CoreProtocol->ControllerDescriptors[Index].LegacyManaged == 1) {
    const uint32_t LegCtl = Vp.Pci.Read(Config + EhciController::UsbLegCtlStsRegister, 4);
    // The upper bits of this register are status bits cleared by writing 1. Keeping just the
    // enables from the value read leaves a pending event pending.
    Vp.Pci.Write(Config + EhciController::UsbLegCtlStsRegister, 4, (LegCtl & EhciController::LegCtlEnables) | StartSmiEnables);
    // A one-byte write, so that the OS-owned semaphore in the byte after it is not touched.
    Vp.Pci.Write(Config + EhciController::UsbLegSupRegister + 2, 1, 1); // the BIOS-owned semaphore's byte
  }

  if (!State.ProtocolInstalled) {
    // Install has to come before FillEntry, which copies the handle into the core module's table.
    // After a Stop the old handle is still in State and is passed in again.
    if (EFI_ERROR(Vp.Smm.Install(&State.Handle, &gEfiUsb2HcProtocolGuid, &State.Protocol))) {
      return EFI_DEVICE_ERROR;
    }
    State.ProtocolInstalled = true;
  }
  State.Started = true;
  FillEntry(Index);
  Vp.Trace({.What = TraceWhat::HcStarted, .Controller = static_cast<int>(Index)});
  return EFI_SUCCESS;
}

void HostControllerDriver::FillEntry(unsigned Index)
{
  ControllerState &State = *States[Index];
  USB_SMM_HC_ENTRY &Entry = CoreProtocol->HcTable[Index];
  // The table gets pointers, not copies: the records have to outlive its use, and a later start
  // changes them under the same address. TransferComplete and PortChange recognise a controller by
  // these two addresses.
  Entry.HcRecord = &State.Record;
  Entry.PortChangeContext = &State.PortContext;
  Entry.ControllerHandle = State.Handle;
  Entry.OperationalBase = State.Record.OperationalBase;
  Entry.LegacySupportAddress = State.Record.PciAddress + EhciController::UsbLegSupRegister;
}

EFI_STATUS HostControllerDriver::StopController(unsigned Index)
{
  ControllerState &State = *States[Index];
  // First, so that no transfer completes while the controller is being shut down.
  State.Transfers->DropAll();
  // Uses the base recorded at Start, not the current BAR0. If the range was moved or switched off
  // since, the read below finds nobody.
  const uint64_t UsbCmd = State.Record.OperationalBase + EhciController::UsbCmdRegister;
  const uint32_t Command = Vp.MmioRead(UsbCmd, 4);
  // All ones is what a read that nobody answers gives. The run bit is then left alone, but the
  // rest of the stop still takes place and succeeds.
  if (Command == 0xFFFFFFFFu) {
    Misuse(HcName(Index) + " registers unreachable at Stop");
  } else {
    Vp.MmioWrite(UsbCmd, 4, Command & ~EhciController::CmdRun);
  }
  // A stopped controller is serviced by nobody: the SMIs its start enabled
  // go off with it. The semaphores stay as they are.
  if (!StopKeepsSmiEnables) {
    const uint64_t LegCtlSts = State.Record.PciAddress + EhciController::UsbLegCtlStsRegister;
    const uint32_t LegCtl = Vp.Pci.Read(LegCtlSts, 4);
    // The first mask drops the status bits, which writing 1 would clear; the second switches off
    // the sources in 0x2017. Enables outside that mask stay as they were.
    Vp.Pci.Write(LegCtlSts, 4, LegCtl & EhciController::LegCtlEnables & ~StartSmiEnables);
  }
  if (State.ProtocolInstalled) {
    Vp.Smm.Uninstall(State.Handle, &gEfiUsb2HcProtocolGuid, &State.Protocol);
    // Handle is kept, so ControllerOf still finds a stopped controller, while protocol calls are
    // refused until the next start.
    State.ProtocolInstalled = false;
  }
  State.Started = false;
  Vp.Trace({.What = TraceWhat::HcStopped, .Controller = static_cast<int>(Index)});
  return EFI_SUCCESS;
}

// ---- Transfer completion and port change -----------------------------------

// The controller whose record (or port-change context) Pointer is.
HostControllerDriver::ControllerState *HostControllerDriver::StateOf(const void *Pointer, bool PortContext) const
{
  for (const auto &State : States) {
    // Compares addresses and never reads through Pointer, so any value may be passed in. A record
    // given as a port-change context, or the reverse, does not match.
    if (Pointer == (PortContext ? static_cast<const void *>(&State->PortContext) : &State->Record)) {
      return State.get();
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI HostControllerDriver::TransferComplete(VOID *, VOID *HcRecord)
{
  HostControllerDriver *Driver = Current;
  ControllerState *State = Driver != nullptr ? Driver->StateOf(HcRecord, false) : nullptr;
  if (State == nullptr) {
    if (Driver != nullptr) {
      Driver->Misuse("HcTransferComplete with a record that is not this driver's");
    }
    return EFI_INVALID_PARAMETER;
  }
  // Completed transfers wait until this call, which runs their callbacks.
  State->Transfers->DeliverCompleted();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostControllerDriver::PortChange(VOID *, VOID *PortChangeContext)
{
  HostControllerDriver *Driver = Current;
  ControllerState *State = Driver != nullptr ? Driver->StateOf(PortChangeContext, true) : nullptr;
  if (State == nullptr) {
    if (Driver != nullptr) {
      Driver->Misuse("PortChange with a context that is not this driver's");
    }
    return EFI_INVALID_PARAMETER;
  }
  return Driver->ServicePorts(*State);
}

// Acknowledges each changed root port and tells the bus driver what it
// found there.
EFI_STATUS HostControllerDriver::ServicePorts(ControllerState &State)
{
  const unsigned Index = State.Controller.Index();
  for (unsigned Port = 0; Port < EhciController::PortCount; ++Port) {
    // The port registers are 4 bytes apart: port 2 is at PortScRegister + 8.
    const uint64_t PortSc = State.Record.OperationalBase + EhciController::PortScRegister + 4 * Port;
    const uint32_t Value = Vp.MmioRead(PortSc, 4);
    // Has to come before the test of the change bit: all ones has that bit set too and would pass
    // for a newly connected device on every port.
    if (Value == 0xFFFFFFFFu) {
      Misuse(HcName(Index) + " registers unreachable at PortChange");
      return EFI_DEVICE_ERROR;
    }
    if ((Value & EhciController::PortConnectChange) == 0) {
      continue;
    }
    // Writes 1 to the connect and enable changes to clear them, and 0 to the remaining change bit,
    // which so stays set. Done before the callback: a change that comes during it is then seen by
    // the next call, not cleared unseen.
    Vp.MmioWrite(PortSc, 4, (Value & ~PortChangeBits) | EhciController::PortConnectChange | EhciController::PortEnableChange);
    if (PortChanged) {
      // Goes by the value read before the acknowledgement, so the state reported belongs to the
      // change just cleared.
      PortChanged(Index, Port, (Value & EhciController::PortConnect) != 0);
    }
  }
  return EFI_SUCCESS;
}

bool HostControllerDriver::ResetPort(unsigned Controller, unsigned Port)
{
  const uint64_t PortSc = States.at(Controller)->Record.OperationalBase + EhciController::PortScRegister + 4 * Port;
  // Without the change bits, so that the two writes below do not acknowledge a connect change
  // ServicePorts has yet to see.
  const uint32_t Value = Vp.MmioRead(PortSc, 4) & ~PortChangeBits;
  Vp.MmioWrite(PortSc, 4, Value | EhciController::PortResetBit);
  Vp.MmioWrite(PortSc, 4, Value & ~EhciController::PortResetBit);
  // On EHCI software cannot enable a port: the controller does so when a reset ends with a
  // high-speed device there. False therefore means that the port cannot be used by this
  // controller.
  return (Vp.MmioRead(PortSc, 4) & EhciController::PortEnabled) != 0;
}

// ---- Asynchronous interrupt transfers --------------------------------------

EFI_STATUS HostControllerDriver::CheckNewTransfer(ControllerState &State, const TransferRequest &Request) const
{
  // Tested first, so a controller that is not started answers EFI_DEVICE_ERROR even when the
  // arguments are wrong too.
  if (!State.Started) {
    return EFI_DEVICE_ERROR;
  }
  // Intervals are in milliseconds, 1 to 255; 0 and 256 are refused.
  if (Request.PollingInterval < 1 || Request.PollingInterval > MaxPollingInterval || Request.DataLength == 0 ||
      Request.Callback == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The pseudo endpoint belongs to no device, so it skips the lookup below. PollDevice answers for
  // it.
  if (Request.DeviceAddress == PseudoDeviceAddress && Request.Endpoint == PseudoEndpoint) {
    return EFI_SUCCESS;
  }
  UsbDevice *Device = DeviceAt ? DeviceAt(State.Controller.Index(), Request.DeviceAddress) : nullptr;
  const UsbEndpoint *Endpoint = Device != nullptr ? Device->FindEndpoint(Request.Endpoint) : nullptr;
  // Bit 7 of the address marks an IN endpoint: 0x81 can pass, 0x01 cannot. An unset DeviceAt hook
  // ends here too, as no device is found.
  if (Endpoint == nullptr || (Request.Endpoint & 0x80) == 0 ||
      (Endpoint->Attributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_INTERRUPT) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HostControllerDriver::AsyncInterrupt(unsigned Controller, const TransferRequest &Request)
{
  const EFI_STATUS Status = Submit(Controller, Request);
  // Refused requests are logged as well. This route carries no speed, packet size, data toggle or
  // translator, hence the 0, 0, -1 and false.
  CallLog.push_back({Vp.Time.Now(), Controller, false, Request.DeviceAddress, Request.Endpoint, Request.IsNewTransfer, 0, 0,
                     -1, false, Request.PollingInterval, Request.DataLength, Request.Callback, Request.Context, Status});
  return Status;
}

EFI_STATUS HostControllerDriver::Submit(unsigned Controller, const TransferRequest &Request)
{
  ControllerState &State = *States.at(Controller);
  EFI_STATUS Status;
  if (!Request.IsNewTransfer) {
    // Only address and endpoint matter for a cancel. It skips CheckNewTransfer, so it does not
    // depend on the controller being started.
    Status = State.Transfers->Cancel(Request.DeviceAddress, Request.Endpoint) ? EFI_SUCCESS : EFI_NOT_FOUND;
  } else {
    Status = CheckNewTransfer(State, Request);
    if (!EFI_ERROR(Status)) {
      const bool Pseudo = Request.DeviceAddress == PseudoDeviceAddress && Request.Endpoint == PseudoEndpoint;
      // A pseudo transfer with an interval up to ShortPseudoInterval runs at the interval asked
      // for. A longer one runs at PseudoPeriodMicroseconds, whatever it asked for.
      const bool ShortPseudo = Pseudo && Request.PollingInterval <= ShortPseudoInterval;
      State.Transfers->Start({Request.DeviceAddress, Request.Endpoint,
                              Pseudo && !ShortPseudo ? PseudoPeriodMicroseconds : Request.PollingInterval * 1000,
                              Request.DataLength, Request.Callback, Request.Context});
    }
  }
  return Status;
}

InterruptPoll HostControllerDriver::PollDevice(unsigned Controller, const InterruptTransferRequest &Request)
{
  if (Request.DeviceAddress == PseudoDeviceAddress && Request.Endpoint == PseudoEndpoint) {
    // Each poll of the pseudo endpoint succeeds at once with DataLength zero bytes, which makes it
    // a periodic timer for its callback.
    return {InterruptPoll::Data, std::vector<uint8_t>(Request.DataLength, 0), EFI_USB_NOERROR};
  }
  UsbDevice *Device = DeviceAt ? DeviceAt(Controller, Request.DeviceAddress) : nullptr;
  if (Device == nullptr) {
    return {}; // nobody answers at that address
  }
  InterruptPoll Outcome = Device->PollInterrupt(Request.Endpoint, Vp.Time.Now());
  // Only polls that brought data are traced. The event points at the device's name and at
  // Outcome's bytes, so it is good only during the call.
  if (Outcome.What == InterruptPoll::Data) {
    Vp.Trace({
      .What = TraceWhat::UsbReport,
      .Controller = static_cast<int>(Controller),
      .Address = Request.DeviceAddress,
      .Endpoint = Request.Endpoint,
      .Length = Outcome.Bytes.size(),
      .Device = &Device->Name(),
      .Bytes = &Outcome.Bytes,
    });
  }
  return Outcome;
}

HostControllerDriver::ControllerState *HostControllerDriver::StateOfProtocol(const EFI_USB2_HC_PROTOCOL *This) const
{
  for (const auto &State : States) {
    if (This == &State->Protocol) {
      return State.get();
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI HostControllerDriver::HcAsyncInterruptTransfer(
  EFI_USB2_HC_PROTOCOL *This, UINT8 DeviceAddress, UINT8 EndPointAddress, UINT8 DeviceSpeed, UINTN MaximumPacketLength,
  BOOLEAN IsNewTransfer, UINT8 *DataToggle, UINTN PollingInterval, UINTN DataLength,
  EFI_USB2_HC_TRANSACTION_TRANSLATOR *Translator, EFI_ASYNC_USB_TRANSFER_CALLBACK CallBackFunction, VOID *Context)
{
  HostControllerDriver *Driver = Current;
  if (Driver == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  ControllerState *State = Driver->StateOfProtocol(This);
  // Built before the checks, so that a refused call is logged with its arguments as well. An
  // unknown protocol gets controller ~0u, and a NULL DataToggle is noted as -1.
  TransferCall Call = {Driver->Vp.Time.Now(), State != nullptr ? State->Controller.Index() : ~0u, true, DeviceAddress,
                       EndPointAddress, IsNewTransfer != FALSE, DeviceSpeed, MaximumPacketLength,
                       DataToggle != nullptr ? *DataToggle : -1, Translator != nullptr, PollingInterval, DataLength,
                       CallBackFunction, Context, EFI_SUCCESS};
  if (State == nullptr || !State->ProtocolInstalled) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (IsNewTransfer && (DataToggle == nullptr || *DataToggle > 1 || DeviceSpeed > EFI_USB_SPEED_HIGH ||
                               MaximumPacketLength == 0)) {
    // These arguments are tested for new transfers only, so a cancel may pass a NULL DataToggle.
    // For a new one the toggle has to be 0 or 1.
    Call.Status = EFI_INVALID_PARAMETER;
  } else {
    // Goes to Submit, not AsyncInterrupt, which would log the call a second time.
    Call.Status = Driver->Submit(State->Controller.Index(),
                                 {DeviceAddress, EndPointAddress, IsNewTransfer != FALSE, PollingInterval,
                                  DataLength, CallBackFunction, Context});
  }
  // Logged once the status is known, and so after the request has taken effect.
  Driver->CallLog.push_back(Call);
  Driver->Vp.Trace({
    .What = TraceWhat::UsbTransferCall,
    .Write = IsNewTransfer != FALSE,
    .Controller = State != nullptr ? static_cast<int>(State->Controller.Index()) : -1,
    .Address = DeviceAddress,
    .Endpoint = EndPointAddress,
    .Status = Call.Status,
  });
  return Call.Status;
}

void HostControllerDriver::DropTransfers(unsigned Controller, uint8_t DeviceAddress)
{
  States.at(Controller)->Transfers->DropDevice(DeviceAddress);
}

// ---- Inspection -------------------------------------------------------------

unsigned HostControllerDriver::ActiveTransfers(unsigned Controller, uint8_t DeviceAddress, uint8_t Endpoint) const
{
  // Here and in the other accessors at() throws for an index out of range, where the binding entry
  // points answer with a status.
  return States.at(Controller)->Transfers->Count(DeviceAddress, Endpoint);
}

size_t HostControllerDriver::WaitingCompletions(unsigned Controller) const
{
  return States.at(Controller)->Transfers->Waiting();
}

bool HostControllerDriver::WaitingFor(unsigned Controller, uint8_t DeviceAddress) const
{
  return States.at(Controller)->Transfers->WaitingFor(DeviceAddress);
}

bool HostControllerDriver::Started(unsigned Controller) const
{
  return States.at(Controller)->Started;
}

EFI_HANDLE HostControllerDriver::ControllerHandle(unsigned Controller) const
{
  // NULL until the first start has installed the protocol; a stop does not reset it.
  return States.at(Controller)->Handle;
}

std::optional<unsigned> HostControllerDriver::ControllerOf(EFI_HANDLE Handle) const
{
  for (const auto &State : States) {
    // Controllers never started have a NULL handle, so without the first test a NULL argument
    // would match one of them.
    if (Handle != nullptr && Handle == State->Handle) {
      return State->Controller.Index();
    }
  }
  return std::nullopt;
}

const HC_DRIVER_RECORD &HostControllerDriver::Record(unsigned Controller) const
{
  // A reference to the live record, not a snapshot: the next start or Restore changes what the
  // caller sees.
  return States.at(Controller)->Record;
}

EFI_USB2_HC_PROTOCOL *HostControllerDriver::Protocol(unsigned Controller) const
{
  return &States.at(Controller)->Protocol;
}

} // namespace vp
