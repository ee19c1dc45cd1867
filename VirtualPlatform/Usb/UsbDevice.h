// SPDX-License-Identifier: BSD-2-Clause-Patent
// A virtual USB device with one interface: its descriptors, the standard and
// HID class control requests, a queue of reports served on its interrupt IN
// endpoint, and the failures a test can inject. Every control request that
// reaches the device is logged, failed or not.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UsbSmmUefi/Uefi.h"

namespace vp {

struct UsbEndpoint {
  uint8_t Address = 0x81;                      // bEndpointAddress, bit 7 set for IN
  uint8_t Attributes = USB_ENDPOINT_INTERRUPT; // bmAttributes
  uint16_t MaxPacketSize = 8;                  // wMaxPacketSize
  uint8_t Interval = 10;                       // bInterval
};

// The shape of a device's interface as the bus driver reads it.
struct UsbDeviceConfig {
  uint8_t InterfaceNumber = 0;
  uint8_t Class = 0;
  uint8_t SubClass = 0;
  uint8_t Protocol = 0;
  std::vector<UsbEndpoint> Endpoints = {UsbEndpoint{}};
  std::optional<uint8_t> DeclaredEndpoints; // bNumEndpoints, when it differs from the list
  uint32_t DeviceId = 0;
  uint8_t Configurations = 1;  // SET_CONFIGURATION accepts 0..Configurations
  uint8_t DefaultIdleRate = 0; // HID idle rate after a reset, in 4 ms units
};

// One control request as it reached the device.
struct ControlRequest {
  uint8_t RequestType;
  uint8_t Request;
  uint16_t Value;
  uint16_t Index;
  uint16_t Length;
  uint32_t Timeout; // milliseconds, as the caller gave it
  std::vector<uint8_t> DataOut;
  std::string Text() const; // "bmRequestType:bRequest:wValue:wIndex" in hex, e.g. "21:0b:0000:0000"
};

struct ControlResult {
  EFI_STATUS Status = EFI_SUCCESS;
  uint32_t UsbStatus = EFI_USB_NOERROR;
  std::vector<uint8_t> DataIn;
};

// What one poll of an interrupt endpoint brings back.
struct InterruptPoll {
  enum Kind {
    Nak,
    Data,
    Error
  } What = Nak;
  std::vector<uint8_t> Bytes;
  uint32_t Result = EFI_USB_NOERROR;
};

class UsbDevice {
public:
  UsbDevice(std::string Name, UsbDeviceConfig Config);
  virtual ~UsbDevice() = default;

  // A copy of the device's whole state, and such a copy put back in place:
  // for snapshots of the USB side. Every kind of device overrides both.
  virtual std::unique_ptr<UsbDevice> Clone() const { return std::unique_ptr<UsbDevice>(new UsbDevice(*this)); }
  virtual void CopyStateFrom(const UsbDevice &Other) { *this = Other; }

  const std::string &Name() const { return DeviceName; }
  const UsbDeviceConfig &Config() const { return Shape; }
  EFI_USB_INTERFACE_DESCRIPTOR InterfaceDescriptor() const;
  // Endpoint descriptor Index of the interface; EFI_NOT_FOUND past the
  // endpoints the device really has, whatever bNumEndpoints claims.
  EFI_STATUS EndpointDescriptor(unsigned Index, EFI_USB_ENDPOINT_DESCRIPTOR &Descriptor) const;
  const UsbEndpoint *FindEndpoint(uint8_t Address) const;

  // Bus reset (back to the default state) and the enumeration that the bus
  // driver performs before it hands the device on: address and
  // configuration 1 set without going through the request log.
  void Reset();
  void Enumerate(uint8_t NewAddress);
  uint8_t Address() const { return DeviceAddress; }

  ControlResult Control(const EFI_USB_DEVICE_REQUEST &Setup, uint32_t Timeout, const std::vector<uint8_t> &DataOut);
  // One poll of an interrupt endpoint at virtual time Now (microseconds).
  InterruptPoll PollInterrupt(uint8_t Endpoint, uint64_t Now);

  // Reports wait here until a poll of the report endpoint takes them.
  void QueueReport(std::vector<uint8_t> Report);
  size_t QueuedReports() const { return Reports.size(); }
  // Nobody took the queued reports in time (no one polls the device: not
  // enumerated yet, legacy emulation stopped, the controller with the OS).
  // A device keeps no backlog for a host that does not listen: the reports
  // go, and once polling begins the device answers its current state, if
  // that differs from the last state it reported.
  void DropUnpolledReports();

  // Injected failures.
  // The request (bmRequestType, bRequest) fails Times more times with
  // Status and the USB error bits UsbStatus; the device still sees it.
  void FailRequest(uint8_t RequestType, uint8_t Request, EFI_STATUS Status, uint32_t UsbStatus, unsigned Times = ~0u);
  // The next poll that would deliver a report completes with Result
  // instead, and the report is lost. EFI_USB_ERR_STALL also halts the
  // endpoint until CLEAR_FEATURE(ENDPOINT_HALT).
  void FailNextInterrupt(uint32_t Result) { PendingInterruptFailure = Result; }
  void FailEndpointDescriptor(unsigned Index, EFI_STATUS Status = EFI_DEVICE_ERROR) { EndpointFailures[Index] = Status; }
  std::optional<uint8_t> GetConfigurationAnswer; // GET_CONFIGURATION answers this instead of the configuration

  // State, for models and tests.
  const std::vector<ControlRequest> &Requests() const { return Log; }
  std::vector<std::string> RequestTexts() const;
  void ClearRequests() { Log.clear(); }
  uint8_t Configuration() const { return ConfigurationValue; }
  uint8_t HidProtocol() const { return Protocol; } // 0 boot, 1 report
  uint8_t IdleRate() const { return Idle; }
  std::optional<uint8_t> LastOutputReport() const { return OutputReport; }
  bool Halted(uint8_t Endpoint) const { return HaltedEndpoints.count(Endpoint) != 0; }

protected:
  UsbDevice(const UsbDevice &) = default;
  UsbDevice &operator=(const UsbDevice &) = default;

  // The report the device holds now: GET_REPORT answers it and a non-zero
  // idle rate repeats it. Empty for a device without one.
  virtual std::vector<uint8_t> StateReport() const { return {}; }

private:
  bool IsHid() const { return Shape.Class == 3; }
  const UsbEndpoint *ReportEndpoint() const;
  ControlResult Standard(const EFI_USB_DEVICE_REQUEST &Setup);
  ControlResult HidClass(const EFI_USB_DEVICE_REQUEST &Setup, const std::vector<uint8_t> &DataOut);

  struct Failure {
    EFI_STATUS Status;
    uint32_t UsbStatus;
    unsigned Times;
  };

  std::string DeviceName;
  UsbDeviceConfig Shape;
  uint8_t DeviceAddress = 0;
  uint8_t ConfigurationValue = 0;
  uint8_t Protocol = 1;
  uint8_t Idle = 0;
  uint64_t LastReportAt = 0;
  // The device's state as of its last delivered report (empty: none
  // delivered, the state at rest, all zeros), and whether the next poll
  // answers the current state because a backlog was dropped.
  std::vector<uint8_t> ReportedState;
  bool StateDue = false;
  std::optional<uint8_t> OutputReport;
  std::set<uint8_t> HaltedEndpoints;
  struct QueuedReport {
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> State; // StateReport() when it was queued
  };
  std::deque<QueuedReport> Reports;
  std::vector<ControlRequest> Log;
  std::map<uint16_t, Failure> RequestFailures;
  std::map<unsigned, EFI_STATUS> EndpointFailures;
  std::optional<uint32_t> PendingInterruptFailure;
};

} // namespace vp
