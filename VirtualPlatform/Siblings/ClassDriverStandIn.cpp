// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Siblings/ClassDriverStandIn.h"

#include <stdexcept>

#include "Siblings/LocateCore.h"

namespace vp {

// Answers the core module's class binding calls with preset statuses and logs them, doing no
// device work of its own. Load puts the three static functions into the core protocol; each passes
// its kind of call to Record, which finds the one living object through Current.
ClassDriverStandIn *ClassDriverStandIn::Current = nullptr;

const char *ClassDriverStandIn::Name(State Value)
{
  switch (Value) {
    case State::Supported: return "supported";
    case State::Started: return "started";
    case State::Stopped: return "stopped";
    default: return "none";
  }
}

ClassDriverStandIn::ClassDriverStandIn(VirtualPlatform &Platform) : Vp(Platform)
{
  if (Current != nullptr) {
    throw std::logic_error("only one class driver may exist at a time");
  }
  Current = this;
}

ClassDriverStandIn::~ClassDriverStandIn()
{
  Current = nullptr;
}

EFI_STATUS ClassDriverStandIn::Load()
{
  USB_SMM_CORE_PROTOCOL *Core = nullptr;
  const EFI_STATUS Status = LocateCoreProtocol(Vp, Core);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Core->ClassBinding.Supported = Supported;
  Core->ClassBinding.Start = Start;
  Core->ClassBinding.Stop = Stop;
  Core->ClassBinding.Version = 0x10;
  return EFI_SUCCESS;
}

ClassDriverStandIn::State ClassDriverStandIn::LastCall(EFI_HANDLE Device) const
{
  auto It = Last.find(Device);
  // A handle that was never passed to a binding call gives None, which Record never stores.
  return It == Last.end() ? State::None : It->second;
}

EFI_STATUS ClassDriverStandIn::Record(State Kind, EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device)
{
  ClassDriverStandIn *Driver = Current;
  if (Driver == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // The call is logged before its status is chosen, so one answered with an error shows up as
  // well. Last keeps only the newest kind for each handle: after Supported and then Start,
  // LastCall gives Started, while CallLog holds both.
  Driver->CallLog.push_back({Kind, This, Device});
  Driver->Last[Device] = Kind;
  switch (Kind) {
    case State::Supported: return Driver->SupportedStatus;
    case State::Started: return Driver->StartStatus;
    default: return Driver->StopStatus;
  }
}

EFI_STATUS EFIAPI ClassDriverStandIn::Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device, EFI_DEVICE_PATH_PROTOCOL *)
{
  return Record(State::Supported, This, Device);
}

EFI_STATUS EFIAPI ClassDriverStandIn::Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device, EFI_DEVICE_PATH_PROTOCOL *)
{
  return Record(State::Started, This, Device);
}

EFI_STATUS EFIAPI ClassDriverStandIn::Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device, UINTN, EFI_HANDLE *)
{
  return Record(State::Stopped, This, Device);
}

} // namespace vp
