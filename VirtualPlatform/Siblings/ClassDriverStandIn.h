// SPDX-License-Identifier: BSD-2-Clause-Patent
// A stand-in for the sibling class driver of the devices that are neither
// boot keyboard nor boot mouse. Load() fills ClassBinding (Supported, Start,
// Stop); each call is recorded with its arguments and answered with the
// status configured for it.
#pragma once

#include <map>
#include <vector>

#include "UsbSmmCoreProtocol.h"

namespace vp {

class VirtualPlatform;

class ClassDriverStandIn {
public:
  enum class State {
    None,
    Supported,
    Started,
    Stopped
  };
  static const char *Name(State Value); // "none", "supported", "started", "stopped"

  explicit ClassDriverStandIn(VirtualPlatform &Platform);
  ~ClassDriverStandIn();
  ClassDriverStandIn(const ClassDriverStandIn &) = delete;
  ClassDriverStandIn &operator=(const ClassDriverStandIn &) = delete;

  EFI_STATUS Load();

  EFI_STATUS SupportedStatus = EFI_SUCCESS;
  EFI_STATUS StartStatus = EFI_SUCCESS;
  EFI_STATUS StopStatus = EFI_SUCCESS;

  struct Call {
    State Kind;
    EFI_DRIVER_BINDING_PROTOCOL *This;
    EFI_HANDLE Device;
  };
  const std::vector<Call> &Calls() const { return CallLog; }
  State LastCall(EFI_HANDLE Device) const;

  struct Saved {
    EFI_STATUS SupportedStatus;
    EFI_STATUS StartStatus;
    EFI_STATUS StopStatus;
    std::vector<Call> CallLog;
    std::map<EFI_HANDLE, State> Last;
  };
  Saved Save() const { return {SupportedStatus, StartStatus, StopStatus, CallLog, Last}; }
  void Restore(const Saved &Copy)
  {
    SupportedStatus = Copy.SupportedStatus;
    StartStatus = Copy.StartStatus;
    StopStatus = Copy.StopStatus;
    CallLog = Copy.CallLog;
    Last = Copy.Last;
  }

private:
  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device, EFI_DEVICE_PATH_PROTOCOL *Path);
  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device, EFI_DEVICE_PATH_PROTOCOL *Path);
  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device, UINTN Children, EFI_HANDLE *ChildHandles);
  static EFI_STATUS Record(State Kind, EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Device);

  static ClassDriverStandIn *Current;
  VirtualPlatform &Vp;
  std::vector<Call> CallLog;
  std::map<EFI_HANDLE, State> Last;
};

} // namespace vp
