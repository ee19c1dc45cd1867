// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Usb/UsbDevice.h"

#include <cstdio>

namespace vp {

namespace {

// bRequest codes of the USB standard and the HID class.
enum : uint8_t {
  GetStatus = 0x00,
  ClearFeature = 0x01,
  SetFeature = 0x03,
  GetConfiguration = 0x08,
  SetConfiguration = 0x09,
  GetInterface = 0x0A,
  SetInterface = 0x0B,
  // The class codes reuse standard values: 0x01 is both ClearFeature and HidGetReport. Control
  // must therefore look at the type bits before a handler looks at the request code.
  HidGetReport = 0x01,
  HidGetIdle = 0x02,
  HidGetProtocol = 0x03,
  HidSetReport = 0x09,
  HidSetIdle = 0x0A,
  HidSetProtocol = 0x0B,
};

enum : uint8_t {
  RecipientDevice = 0,
  RecipientInterface = 1,
  RecipientEndpoint = 2
};
// Bit 7 means IN both in bmRequestType and in an endpoint address, so the one mask serves both.
constexpr uint8_t DirectionIn = 0x80;
constexpr uint8_t TypeMask = 0x60;
constexpr uint8_t TypeStandard = 0x00;
constexpr uint8_t TypeClass = 0x20;
constexpr uint16_t FeatureEndpointHalt = 0;
constexpr uint8_t HidReportTypeOutput = 2;
constexpr uint8_t HidBootSubClass = 1;

ControlResult Stall() { return {EFI_DEVICE_ERROR, EFI_USB_ERR_STALL, {}}; }
ControlResult Done(std::vector<uint8_t> DataIn = {}) { return {EFI_SUCCESS, EFI_USB_NOERROR, std::move(DataIn)}; }

} // namespace

std::string ControlRequest::Text() const
{
  char Buffer[24];
  std::snprintf(Buffer, sizeof Buffer, "%02x:%02x:%04x:%04x", RequestType, Request, Value, Index);
  return Buffer;
}

UsbDevice::UsbDevice(std::string Name, UsbDeviceConfig Config) : DeviceName(std::move(Name)), Shape(std::move(Config))
{
  Reset();
}

EFI_USB_INTERFACE_DESCRIPTOR UsbDevice::InterfaceDescriptor() const
{
  EFI_USB_INTERFACE_DESCRIPTOR Descriptor = {};
  Descriptor.Length = sizeof(Descriptor);
  Descriptor.DescriptorType = 0x04;
  Descriptor.InterfaceNumber = Shape.InterfaceNumber;
  // A declared count replaces only this number. EndpointDescriptor still goes by the real list, so
  // the two can disagree on purpose.
  Descriptor.NumEndpoints = Shape.DeclaredEndpoints.value_or(static_cast<uint8_t>(Shape.Endpoints.size()));
  Descriptor.InterfaceClass = Shape.Class;
  Descriptor.InterfaceSubClass = Shape.SubClass;
  Descriptor.InterfaceProtocol = Shape.Protocol;
  return Descriptor;
}

EFI_STATUS UsbDevice::EndpointDescriptor(unsigned Index, EFI_USB_ENDPOINT_DESCRIPTOR &Descriptor) const
{
  // Injected failures come first, so they also work for an index past the end of the list.
  // Descriptor is left untouched on every failure path.
  auto Failure = EndpointFailures.find(Index);
  if (Failure != EndpointFailures.end()) {
    return Failure->second;
  }
  if (Index >= Shape.Endpoints.size()) {
    return EFI_NOT_FOUND;
  }
  const UsbEndpoint &Endpoint = Shape.Endpoints[Index];
  Descriptor = {};
  Descriptor.Length = sizeof(Descriptor);
  Descriptor.DescriptorType = 0x05;
  Descriptor.EndpointAddress = Endpoint.Address;
  Descriptor.Attributes = Endpoint.Attributes;
  Descriptor.MaxPacketSize = Endpoint.MaxPacketSize;
  Descriptor.Interval = Endpoint.Interval;
  return EFI_SUCCESS;
}

const UsbEndpoint *UsbDevice::FindEndpoint(uint8_t Address) const
{
  for (const UsbEndpoint &Endpoint : Shape.Endpoints) {
    if (Endpoint.Address == Address) {
      return &Endpoint;
    }
  }
  return nullptr;
}

// Reports leave through the first interrupt IN endpoint.
const UsbEndpoint *UsbDevice::ReportEndpoint() const
{
  for (const UsbEndpoint &Endpoint : Shape.Endpoints) {
    if ((Endpoint.Attributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_INTERRUPT && (Endpoint.Address & DirectionIn) != 0) {
      return &Endpoint;
    }
  }
  return nullptr;
}

// Queued reports, the request log, the last output report and the injected failures survive a
// reset. Only the bus-visible state set here returns to its defaults.
void UsbDevice::Reset()
{
  DeviceAddress = 0;
  ConfigurationValue = 0;
  Protocol = 1; // HID devices come up in report protocol
  Idle = Shape.DefaultIdleRate;
  HaltedEndpoints.clear();
}

void UsbDevice::Enumerate(uint8_t NewAddress)
{
  DeviceAddress = NewAddress;
  // PollInterrupt delivers nothing while the configuration is 0, so reports can flow only after
  // this or a SET_CONFIGURATION.
  ConfigurationValue = 1;
}

void UsbDevice::FailRequest(uint8_t RequestType, uint8_t Request, EFI_STATUS Status, uint32_t UsbStatus, unsigned Times)
{
  // The key packs both bytes: type 0x21 with request 0x0B gives 0x210B. A second call for the same
  // pair replaces the first, and Times = 0 switches the failure off.
  RequestFailures[static_cast<uint16_t>(RequestType << 8 | Request)] = Failure{Status, UsbStatus, Times};
}

std::vector<std::string> UsbDevice::RequestTexts() const
{
  std::vector<std::string> Texts;
  for (const ControlRequest &Entry : Log) {
    Texts.push_back(Entry.Text());
  }
  return Texts;
}

ControlResult UsbDevice::Control(const EFI_USB_DEVICE_REQUEST &Setup, uint32_t Timeout, const std::vector<uint8_t> &DataOut)
{
  // Logging comes before the injected failures and the decoding, so refused requests are recorded
  // too.
  Log.push_back({Setup.RequestType, Setup.Request, Setup.Value, Setup.Index, Setup.Length, Timeout, DataOut});
  auto Injected = RequestFailures.find(static_cast<uint16_t>(Setup.RequestType << 8 | Setup.Request));
  // An injected failure returns before any handler runs, so the request changes no device state. A
  // used-up entry stays in the map with Times at 0 and is ignored.
  if (Injected != RequestFailures.end() && Injected->second.Times > 0) {
    --Injected->second.Times;
    return {Injected->second.Status, Injected->second.UsbStatus, {}};
  }
  ControlResult Result;
  switch (Setup.RequestType & TypeMask) {
    case TypeStandard: Result = Standard(Setup); break;
    case TypeClass: Result = IsHid() ? HidClass(Setup, DataOut) : Stall(); break;
    default: Result = Stall(); break;
  }
  // The host never gets more than wLength bytes: an 8-byte report asked for with Length 4 yields
  // its first 4 bytes. A shorter answer is not padded.
  if (Result.DataIn.size() > Setup.Length) {
    Result.DataIn.resize(Setup.Length);
  }
  return Result;
}

ControlResult UsbDevice::Standard(const EFI_USB_DEVICE_REQUEST &Setup)
{
  const uint8_t Recipient = Setup.RequestType & 0x1F;
  const bool In = (Setup.RequestType & DirectionIn) != 0;
  const auto Endpoint = static_cast<uint8_t>(Setup.Index);
  // Endpoint 0 exists in both directions (0x00 and 0x80) without being listed. Any other address
  // must match a listed one exactly, direction bit included.
  const bool EndpointExists = (Endpoint & 0x7F) == 0 || FindEndpoint(Endpoint) != nullptr;
  const bool OurInterface = Setup.Index == Shape.InterfaceNumber;
  switch (Setup.Request) {
    case GetStatus:
      if (!In || (Recipient == RecipientEndpoint && !EndpointExists) || (Recipient == RecipientInterface && !OurInterface)) {
        return Stall();
      }
      // The answer is two bytes, low byte first, and bit 0 reports a halt. Device and interface
      // status are always zero.
      return Done({static_cast<uint8_t>(Recipient == RecipientEndpoint && Halted(Endpoint) ? 1 : 0), 0});
    case ClearFeature:
    case SetFeature:
      if (In) {
        return Stall();
      }
      if (Recipient == RecipientEndpoint) {
        if (Setup.Value != FeatureEndpointHalt || !EndpointExists) {
          return Stall();
        }
        if (Setup.Request == ClearFeature) {
          HaltedEndpoints.erase(Endpoint);
        } else {
          HaltedEndpoints.insert(Endpoint);
        }
        return Done();
      }
      // Device features are accepted but not stored, so a later GET_STATUS does not show them.
      // Interface features stall.
      return Recipient == RecipientDevice ? Done() : Stall();
    case GetConfiguration:
      if (!In || Recipient != RecipientDevice) {
        return Stall();
      }
      // The override changes only the answer; polls still go by the real ConfigurationValue.
      return Done({GetConfigurationAnswer.value_or(ConfigurationValue)});
    case SetConfiguration:
      // Only the low byte selects the configuration. With the default of one configuration, 0 and
      // 1 are accepted and 2 stalls; 0 stops the reports.
      if (In || Recipient != RecipientDevice || (Setup.Value & 0xFF) > Shape.Configurations) {
        return Stall();
      }
      ConfigurationValue = static_cast<uint8_t>(Setup.Value);
      // Choosing a configuration clears halts, even when the value is the one already set.
      HaltedEndpoints.clear();
      return Done();
    case GetInterface:
      return In && Recipient == RecipientInterface && OurInterface ? Done({0}) : Stall();
    case SetInterface:
      // Alternate setting 0 is the only one, so GET_INTERFACE can answer a constant 0.
      return !In && Recipient == RecipientInterface && OurInterface && Setup.Value == 0 ? Done() : Stall();
    default:
      return Stall();
  }
}

ControlResult UsbDevice::HidClass(const EFI_USB_DEVICE_REQUEST &Setup, const std::vector<uint8_t> &DataOut)
{
  const bool In = (Setup.RequestType & DirectionIn) != 0;
  // The whole of wIndex must equal the interface number, so a non-zero high byte stalls as well.
  if ((Setup.RequestType & 0x1F) != RecipientInterface || Setup.Index != Shape.InterfaceNumber) {
    return Stall();
  }
  const bool Boot = Shape.SubClass == HidBootSubClass;
  switch (Setup.Request) {
    case HidGetReport: {
      // StateReport is virtual. The base class returns an empty report, so a HID device without
      // its own override stalls here. Reading the state takes nothing from the queue.
      std::vector<uint8_t> Report = StateReport();
      return In && !Report.empty() ? Done(std::move(Report)) : Stall();
    }
    case HidGetIdle:
      return In ? Done({Idle}) : Stall();
    case HidGetProtocol:
      return In && Boot ? Done({Protocol}) : Stall();
    case HidSetReport:
      // The high byte of wValue is the report type and the low byte, the report ID, is ignored:
      // 0x0200 is an output report. At least one data byte is needed, and only the first is kept.
      if (In || (Setup.Value >> 8) != HidReportTypeOutput || DataOut.empty()) {
        return Stall();
      }
      OutputReport = DataOut[0];
      return Done();
    case HidSetIdle:
      if (In) {
        return Stall();
      }
      // The duration is in the high byte: 0x7D00 sets 125, which is 500 ms. Zero turns the repeats
      // off.
      Idle = static_cast<uint8_t>(Setup.Value >> 8);
      return Done();
    case HidSetProtocol:
      // Only a boot-subclass interface can switch protocol. The choice is stored and readable, but
      // it does not alter the reports this class delivers.
      if (In || !Boot || Setup.Value > 1) {
        return Stall();
      }
      Protocol = static_cast<uint8_t>(Setup.Value);
      return Done();
    default:
      return Stall();
  }
}

void UsbDevice::QueueReport(std::vector<uint8_t> Report)
{
  Reports.push_back({std::move(Report), StateReport()});
  StateDue = false; // the newest report carries the state
}

void UsbDevice::DropUnpolledReports()
{
  if (Reports.empty()) {
    return;
  }
  Reports.clear();
  const std::vector<uint8_t> Now = StateReport();
  const std::vector<uint8_t> Last = ReportedState.empty() ? std::vector<uint8_t>(Now.size(), 0) : ReportedState;
  StateDue = !Now.empty() && Now != Last;
}

InterruptPoll UsbDevice::PollInterrupt(uint8_t Endpoint, uint64_t Now)
{
  if (Halted(Endpoint)) {
    return {InterruptPoll::Error, {}, EFI_USB_ERR_STALL};
  }
  const UsbEndpoint *Reporting = ReportEndpoint();
  if (ConfigurationValue == 0 || Reporting == nullptr || Reporting->Address != Endpoint) {
    return {};
  }
  std::vector<uint8_t> Report;
  if (!Reports.empty()) {
    Report = std::move(Reports.front().Bytes);
    ReportedState = std::move(Reports.front().State);
    Reports.pop_front();
  } else if ((StateDue || (Idle != 0 && Now - LastReportAt >= Idle * 4000ULL)) && !StateReport().empty()) {
    Report = StateReport(); // the state a dropped backlog left, or the idle rate's repeat
    ReportedState = Report;
  } else {
    return {};
  }
  StateDue = false;
  LastReportAt = Now;
  if (PendingInterruptFailure) {
    const uint32_t Result = *PendingInterruptFailure;
    PendingInterruptFailure.reset();
    if ((Result & EFI_USB_ERR_STALL) != 0) {
      HaltedEndpoints.insert(Endpoint);
    }
    return {InterruptPoll::Error, {}, Result};
  }
  return {InterruptPoll::Data, std::move(Report), EFI_USB_NOERROR};
}

} // namespace vp
