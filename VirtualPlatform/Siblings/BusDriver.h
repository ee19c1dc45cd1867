// SPDX-License-Identifier: BSD-2-Clause-Patent
// The sibling SMM USB bus driver. Load() locates USB_SMM_CORE_PROTOCOL and
// fills BusBinding (Start, Stop). Start enumerates the devices on the root
// ports of that controller: each gets an address, a USB_SMM_DEVICE record
// in VP memory with an embedded EFI_USB_IO_PROTOCOL, a device handle in the
// SMM database carrying that protocol, and a ConnectDevice call. A device
// that leaves (a root-port change reported by the host-controller driver)
// or a Stop gets DisconnectDevice, then its record is freed.
//
// Of the thirteen EFI_USB_IO_PROTOCOL members, UsbControlTransfer,
// UsbAsyncInterruptTransfer, UsbGetInterfaceDescriptor and
// UsbGetEndpointDescriptor are served; the others stay NULL.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "UsbSmmCoreProtocol.h"

namespace vp {

class EhciController;
class HostControllerDriver;
class UsbDevice;
class VirtualPlatform;

class BusDriver {
public:
  static constexpr UINT32 RecordSignature = 0x64627375; // 'usbd', in the record's private bytes

  // Injected: only the USB I/O request (control transfer, interrupt
  // transfer, descriptor read) with this number (from 0) fails, with
  // EFI_DEVICE_ERROR and a timeout as the USB status.
  int FailOnlyRequest = -1;
  unsigned Requests = 0;

  BusDriver(VirtualPlatform &Platform, HostControllerDriver &Hc, std::vector<EhciController *> Controllers);
  ~BusDriver();
  BusDriver(const BusDriver &) = delete;
  BusDriver &operator=(const BusDriver &) = delete;

  EFI_STATUS Load();

  // From the host-controller driver's PortChange.
  void PortChanged(unsigned Controller, unsigned Port, bool Connected);
  UsbDevice *DeviceAt(unsigned Controller, uint8_t Address) const;

  // What happened to a device so far, kept after it left.
  struct DeviceHistory {
    EFI_HANDLE Handle = nullptr;          // of its latest enumeration
    std::optional<EFI_STATUS> Connect;    // what ConnectDevice answered last
    std::optional<EFI_STATUS> Disconnect; // what DisconnectDevice answered last
    unsigned Connects = 0;
    unsigned Disconnects = 0;
  };
  const DeviceHistory *History(const UsbDevice &Device) const;
  // The device's record while it is enumerated, else NULL.
  USB_SMM_DEVICE *Record(const UsbDevice &Device) const;
  size_t Enumerated() const { return Records.size(); }

private:
  struct DeviceRecord {
    USB_SMM_DEVICE Device;                  // what the core module is handed
    EFI_USB_INTERFACE_DESCRIPTOR Interface; // Device.InterfaceDescriptor points here
    UsbDevice *Virtual;
    unsigned Controller;
    unsigned Port;
    uint8_t Address;
  };

  static EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Path);
  static EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Children, EFI_HANDLE *ChildHandles);
  static EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                           EFI_USB_DATA_DIRECTION Direction, UINT32 Timeout, VOID *Data, UINTN DataLength,
                                           UINT32 *Status);
  static EFI_STATUS EFIAPI AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL *This, UINT8 DeviceEndpoint, BOOLEAN IsNewTransfer,
                                                  UINTN PollingInterval, UINTN DataLength,
                                                  EFI_ASYNC_USB_TRANSFER_CALLBACK InterruptCallBack, VOID *Context);
  static EFI_STATUS EFIAPI GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor);
  static EFI_STATUS EFIAPI GetEndpointDescriptor(EFI_USB_IO_PROTOCOL *This, UINT8 EndpointIndex,
                                                 EFI_USB_ENDPOINT_DESCRIPTOR *Descriptor);

  // The record whose embedded protocol This is; NULL for anything else.
  DeviceRecord *FromUsbIo(const EFI_USB_IO_PROTOCOL *This) const;
  // The controller index of a binding call made through our BusBinding.
  static std::optional<unsigned> BoundController(const EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller);
  bool Present(const DeviceRecord &Record) const;
  void Enumerate(unsigned Controller, unsigned Port);
  void Remove(DeviceRecord *Record);
  DeviceRecord *OnPort(unsigned Controller, unsigned Port) const;
  uint8_t FreeAddress(unsigned Controller) const;

  static BusDriver *Current;
  bool FailThisRequest();
  VirtualPlatform &Vp;
  HostControllerDriver &HcDriver;
  std::vector<EhciController *> Hcs;
  USB_SMM_CORE_PROTOCOL *CoreProtocol = nullptr;
  std::vector<std::unique_ptr<DeviceRecord>> Records;
  std::map<const UsbDevice *, DeviceHistory> Histories;
  std::set<unsigned> StartedControllers;

public:
  // The device records (the core module holds their addresses), the
  // histories and counters, for a snapshot of the USB side. Restore puts
  // them back in place; it answers false, changing nothing, once a record
  // has come or gone since Save.
  struct Saved {
    int FailOnlyRequest;
    unsigned Requests;
    USB_SMM_CORE_PROTOCOL *CoreProtocol;
    std::vector<std::pair<DeviceRecord *, DeviceRecord>> Records;
    std::map<const UsbDevice *, DeviceHistory> Histories;
    std::set<unsigned> StartedControllers;
  };
  Saved Save() const;
  bool Restore(const Saved &Copy);
};

} // namespace vp
