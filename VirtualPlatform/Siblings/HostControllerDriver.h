// SPDX-License-Identifier: BSD-2-Clause-Patent
// The sibling SMM host-controller driver of the EHCI controllers. Load()
// locates USB_SMM_CORE_PROTOCOL and fills HcBinding (Supported, Start,
// Stop), HcTransferComplete and PortChange. Start fills the HcTable entry of
// CurrentController, runs the controller, installs an EFI_USB2_HC_PROTOCOL
// on its handle and, for a controller whose descriptor is legacy-managed,
// sets its SMI enables (0x2017) and the BIOS-owned semaphore. Stop halts it,
// drops its transfers and turns off the SMI enables its Start set (unless
// StopKeepsSmiEnables); the semaphores stay as they are, their release
// being the core module's. AsyncInterruptTransfer
// serves the bus driver's devices and the repeat timer's pseudo device
// (address 127, endpoint 0xFF), which completes once per
// PseudoPeriodMicroseconds whatever PollingInterval says, unless a short
// interval (1 to ShortPseudoInterval ms) is asked for: that one it serves as
// asked, as a driver does in its 1-ms frame schedule. Every transfer call is
// logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Siblings/InterruptTransfers.h"
#include "UsbSmmCoreProtocol.h"

namespace vp {

class EhciController;
class UsbDevice;
class VirtualPlatform;

// The driver's record of one controller; the core module reads PciAddress
// and OperationalBase at their fixed offsets.
struct HC_DRIVER_RECORD {
  UINT32 Signature; // HcRecordSignature
  UINT32 ControllerIndex;
  UINT8 Private[112];
  UINT64 PciAddress; // PCI Express window offset of the controller's configuration space
  UINT32 Reserved;
  UINT32 OperationalBase; // memory address of the operational registers (BAR0)
};
static_assert(OFFSET_OF(HC_DRIVER_RECORD, PciAddress) == HcRecordPciAddressOffset, "PciAddress offset");
static_assert(OFFSET_OF(HC_DRIVER_RECORD, OperationalBase) == HcRecordOperationalBaseOffset, "OperationalBase offset");

struct HC_PORT_CHANGE_CONTEXT {
  UINT32 Signature; // PortContextSignature
  UINT32 ControllerIndex;
};

// One call of AsyncInterruptTransfer, through either door.
struct TransferCall {
  uint64_t Time;
  unsigned Controller;
  bool ThroughHcProtocol; // EFI_USB2_HC_PROTOCOL; false: a device's EFI_USB_IO_PROTOCOL
  uint8_t DeviceAddress;
  uint8_t Endpoint;
  bool IsNewTransfer;
  uint8_t DeviceSpeed;        // HC protocol only
  size_t MaximumPacketLength; // HC protocol only
  int DataToggle;             // the byte DataToggle pointed to, -1 for NULL (HC protocol only)
  bool Translator;            // a translator was given (HC protocol only)
  size_t PollingInterval;
  size_t DataLength;
  EFI_ASYNC_USB_TRANSFER_CALLBACK Callback;
  void *Context;
  EFI_STATUS Status;
};

class HostControllerDriver {
public:
  static constexpr uint8_t PseudoDeviceAddress = 127;
  static constexpr uint8_t PseudoEndpoint = 0xFF;
  static constexpr UINT32 HcRecordSignature = 0x69636865;    // 'ehci'
  static constexpr UINT32 PortContextSignature = 0x63706865; // 'ehpc'

  HostControllerDriver(VirtualPlatform &Platform, std::vector<EhciController *> Controllers);
  ~HostControllerDriver();
  HostControllerDriver(const HostControllerDriver &) = delete;
  HostControllerDriver &operator=(const HostControllerDriver &) = delete;

  // Locates the core protocol and fills this driver's members of it.
  EFI_STATUS Load();
  USB_SMM_CORE_PROTOCOL *Core() const { return CoreProtocol; }

  // The door of the bus driver's EFI_USB_IO_PROTOCOL; the HC protocol's
  // door adds its own checks. Both are logged.
  struct TransferRequest {
    uint8_t DeviceAddress;
    uint8_t Endpoint;
    bool IsNewTransfer;
    size_t PollingInterval;
    size_t DataLength;
    EFI_ASYNC_USB_TRANSFER_CALLBACK Callback;
    void *Context;
  };
  EFI_STATUS AsyncInterrupt(unsigned Controller, const TransferRequest &Request);
  // For the bus driver: a device left, its transfers go with it.
  void DropTransfers(unsigned Controller, uint8_t DeviceAddress);
  // Port reset through PORTSC; true when the port came out enabled.
  bool ResetPort(unsigned Controller, unsigned Port);

  uint64_t PseudoPeriodMicroseconds = 16000;
  static constexpr size_t ShortPseudoInterval = 4;
  // Injected: Stop leaves the SMI enables as they are, as a driver may that
  // leaves the legacy-support registers wholly to the core module.
  bool StopKeepsSmiEnables = false;
  // Injected: Start records BAR0 as it finds it, wherever the OS put it
  // (memory, SMRAM, the PCI Express window), as a careless driver does at
  // a restart; the core module must check the base it reads.
  bool RecordsBar0AsFound = false;
  std::function<UsbDevice *(unsigned Controller, uint8_t Address)> DeviceAt;           // the bus driver's devices
  std::function<void(unsigned Controller, unsigned Port, bool Connected)> PortChanged; // root-port changes, to the bus driver
  std::function<void(unsigned Controller, uint8_t Address)> BeforeCompletion;          // right before a completion's callback

  const std::vector<TransferCall> &Calls() const { return CallLog; }
  void ClearCalls() { CallLog.clear(); }
  unsigned ActiveTransfers(unsigned Controller, uint8_t DeviceAddress, uint8_t Endpoint) const;
  size_t WaitingCompletions(unsigned Controller) const;
  bool WaitingFor(unsigned Controller, uint8_t DeviceAddress) const;
  bool Started(unsigned Controller) const;
  EFI_HANDLE ControllerHandle(unsigned Controller) const;
  std::optional<unsigned> ControllerOf(EFI_HANDLE Handle) const;
  const HC_DRIVER_RECORD &Record(unsigned Controller) const;
  EFI_USB2_HC_PROTOCOL *Protocol(unsigned Controller) const;
  // Calls whose arguments were not this driver's own, or that found the
  // controller's registers unreachable.
  const std::vector<std::string> &Misuses() const { return MisuseLog; }

  // Every controller's record, protocol and transfers and the logs, for a
  // snapshot of the USB side; put back in place (the records' addresses,
  // which the core module holds, stay).
  struct SavedController {
    HC_DRIVER_RECORD Record;
    HC_PORT_CHANGE_CONTEXT PortContext;
    EFI_USB2_HC_PROTOCOL Protocol;
    EFI_HANDLE Handle;
    bool Started;
    bool ProtocolInstalled;
    InterruptTransfers::Saved Transfers;
  };
  struct Saved {
    USB_SMM_CORE_PROTOCOL *CoreProtocol;
    uint64_t PseudoPeriodMicroseconds;
    bool StopKeepsSmiEnables;
    std::vector<SavedController> Controllers;
    std::vector<TransferCall> CallLog;
    std::vector<std::string> MisuseLog;
  };
  Saved Save() const;
  void Restore(const Saved &Copy);

private:
  struct ControllerState;

  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Path);
  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Path);
  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Children, EFI_HANDLE *ChildHandles);
  static EFI_STATUS EFIAPI TransferComplete(VOID *Reserved, VOID *HcRecord);
  static EFI_STATUS EFIAPI PortChange(VOID *Reserved, VOID *PortChangeContext);
  static EFI_STATUS EFIAPI HcAsyncInterruptTransfer(EFI_USB2_HC_PROTOCOL *This, UINT8 DeviceAddress, UINT8 EndPointAddress,
                                                    UINT8 DeviceSpeed, UINTN MaximumPacketLength, BOOLEAN IsNewTransfer,
                                                    UINT8 *DataToggle, UINTN PollingInterval, UINTN DataLength,
                                                    EFI_USB2_HC_TRANSACTION_TRANSLATOR *Translator,
                                                    EFI_ASYNC_USB_TRANSFER_CALLBACK CallBackFunction, VOID *Context);

  static HostControllerDriver *Bound(const EFI_DRIVER_BINDING_PROTOCOL *This);
  ControllerState *StateOf(const void *Pointer, bool PortContext) const;
  EFI_STATUS SupportedIndex(unsigned Index) const;
  EFI_STATUS StartController(unsigned Index);
  bool RangeTaken(unsigned Index, uint32_t Base) const; // another controller's BAR0 lies over Base
  void FillEntry(unsigned Index);
  EFI_STATUS StopController(unsigned Index);
  EFI_STATUS ServicePorts(ControllerState &State);
  EFI_STATUS Submit(unsigned Controller, const TransferRequest &Request);
  EFI_STATUS CheckNewTransfer(ControllerState &State, const TransferRequest &Request) const;
  InterruptPoll PollDevice(unsigned Controller, const InterruptTransferRequest &Request);
  ControllerState *StateOfProtocol(const EFI_USB2_HC_PROTOCOL *This) const;
  void Misuse(const std::string &What);

  static HostControllerDriver *Current;
  VirtualPlatform &Vp;
  USB_SMM_CORE_PROTOCOL *CoreProtocol = nullptr;
  std::vector<std::unique_ptr<ControllerState>> States;
  std::vector<TransferCall> CallLog;
  std::vector<std::string> MisuseLog;
};

} // namespace vp
