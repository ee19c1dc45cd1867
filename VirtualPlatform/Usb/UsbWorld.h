// SPDX-License-Identifier: BSD-2-Clause-Patent
// The USB side of the virtual platform, in one object: the EHCI controllers
// with their legacy-support SMI, the sibling SMM drivers (host controller,
// bus, class-driver stand-in), the virtual devices plugged into the root
// ports, and the operating system's hand-off model.
//
// Construction (before or after the module is loaded):
//   UsbWorld World(Vp);                 two controllers: hc0 = PCI 0/1D/0, hc1 = 0/1A/0
//   UsbWorld World(Vp, {Controllers});  1 to 4; hc2 and hc3 sit on buses 2 and 3
//   The controllers are in PCI space from then on, with BAR0 assigned
//   (0xFE900000 + 0x1000 * N) and memory space and bus mastering on.
//
// Hooks the integration wires:
//   Vp.HcSmi          what the controllers' legacy-support SMI runs: set it to
//                     Smm.RaiseUsbLegacySmi(HcSmiDevicePath, length). While it
//                     is empty no HC SMI is taken at all.
//   LoadSiblings()    after the module's entry point has installed
//                     USB_SMM_CORE_PROTOCOL: the three siblings locate it and fill
//                     HcBinding, HcTransferComplete, PortChange, BusBinding and
//                     ClassBinding. EFI_NOT_FOUND when the protocol is not there.
//
// Devices (names are unique; unknown names, a taken name, a controller
// number out of range or a controller without a free port throw
// std::invalid_argument):
//   AttachKeyboard(NAME, HC)             HID boot keyboard 3/1/1
//   AttachMouse(NAME, HC)                HID boot mouse 3/1/2
//   AttachDevice(NAME, CLASS, SUB, PROTOCOL, ID, HC)   another interface with that DeviceId
//   Attach(std::make_unique<...>(NAME, CONFIG), HC)    any shape (odd descriptors: UsbDeviceConfig)
//   Detach(NAME)                         unplug (a port change); the name may be attached anew
//   DetachDuringCompletion(NAME)         unplug it right before its next completion's callback runs
//   Keys(NAME, MODIFIERS, {USAGE...})    the keyboard's whole key state; one report if it changed
//   Report(NAME, {BYTE...})              one raw report, 0-64 bytes, from any device
//   Mouse(NAME, DX, DY, BUTTONS)         one mouse report
//     Keys, Report and Mouse advance virtual time until the device has no
//     report queued and no completion waits in the host-controller driver
//     (at most ReportDeadline); they return false if that did not happen,
//     and the device then drops the reports nobody took: once polling
//     begins it reports its current state instead of the backlog.
//   Fail(NAME, FailKind::Stall|Error)    the next completion that would carry a report
//                                        fails instead (stall: EFI_USB_ERR_STALL and the
//                                        endpoint halts until CLEAR_FEATURE(ENDPOINT_HALT);
//                                        error: EFI_USB_ERR_TIMEOUT); that report is lost
//   Leds(NAME)                           the last SET_REPORT output byte, or nothing
//   Requests(NAME)                       control requests, "bmRequestType:bRequest:wValue:wIndex"
//   DeviceSummary(NAME)                  "connect=STATUS class=STATE": what ConnectDevice answered
//                                        last ("-" before any) and the class driver's last call
//                                        for the device's handle (none/supported/started/stopped)
//
// Controllers, time and the operating system:
//   HcSummary(N)                         "in-use=0|1 usblegsup=0x.. usblegctlsts=0x.. usbsts=0x.."
//   SetPseudoPeriod(MICROSECONDS)        period of the repeat timer's pseudo transfer (16 ms)
//   OsClaim(N) / OsRelease(N)            the OS hand-off model (OsHandoff.h)
//   Storm()                              "no", or the SMI source that re-fired without progress
//
// Parts, for tests and the scenario tool: Controller(N), Device(NAME),
// Hc() (HostControllerDriver: transfer call log, waiting completions),
// Bus() (BusDriver: records, connect history), Class()
// (ClassDriverStandIn: configurable statuses), SmiLine().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Siblings/BusDriver.h"
#include "Siblings/ClassDriverStandIn.h"
#include "Siblings/HostControllerDriver.h"
#include "Usb/EhciController.h"
#include "Usb/HcSmiLine.h"
#include "Usb/HidDevices.h"
#include "Usb/OsHandoff.h"

namespace vp {

class VirtualPlatform;

struct UsbWorldOptions {
  unsigned Controllers = 2;
};

class UsbWorld {
public:
  static constexpr uint32_t Bar0Base = 0xFE900000;
  static constexpr uint64_t ReportDeadline = 1000000; // microseconds
  static constexpr uint64_t ReportStep = 1000;

  enum class FailKind {
    Stall,
    Error
  };

  explicit UsbWorld(VirtualPlatform &Platform, UsbWorldOptions Options = {});
  ~UsbWorld();
  UsbWorld(const UsbWorld &) = delete;
  UsbWorld &operator=(const UsbWorld &) = delete;

  EFI_STATUS LoadSiblings();

  HidKeyboard &AttachKeyboard(const std::string &Name, unsigned Hc = 0);
  HidMouse &AttachMouse(const std::string &Name, unsigned Hc = 0);
  UsbDevice &AttachDevice(const std::string &Name, uint8_t Class, uint8_t SubClass, uint8_t Protocol,
                          uint32_t DeviceId = 0, unsigned Hc = 0);
  UsbDevice &Attach(std::unique_ptr<UsbDevice> Device, unsigned Hc = 0);
  void Detach(const std::string &Name);
  // Unplugs the device while its next interrupt completion runs: right
  // before the host-controller driver calls the completion's callback.
  void DetachDuringCompletion(const std::string &Name);

  bool Keys(const std::string &Name, uint8_t Modifiers, const std::vector<uint8_t> &Usages);
  bool Report(const std::string &Name, const std::vector<uint8_t> &Bytes);
  bool Mouse(const std::string &Name, int8_t Dx, int8_t Dy, uint8_t Buttons);
  void Fail(const std::string &Name, FailKind Kind);
  // Advances time until Device's reports are all delivered; false at the
  // deadline, and then the device drops them (UsbDevice::DropUnpolledReports):
  // a report called undelivered never arrives later.
  bool Deliver(UsbDevice &Device);
  // How time passes while Deliver waits; empty: the clock just advances. A
  // legacy host that takes interrupts hooks in here, so it sees each byte
  // as it arrives instead of after the whole delivery.
  std::function<void(uint64_t Microseconds)> Wait;

  std::optional<uint8_t> Leds(const std::string &Name) const;
  std::vector<std::string> Requests(const std::string &Name) const;
  std::string DeviceSummary(const std::string &Name) const;
  std::string HcSummary(unsigned Index) const;

  void SetPseudoPeriod(uint64_t Microseconds) { HcDriver.PseudoPeriodMicroseconds = Microseconds; }
  OsHandoff::Result OsClaim(unsigned Index) { return Os.Claim(Controller(Index)); }
  void OsRelease(unsigned Index) { Os.Release(Controller(Index)); }
  std::string Storm() const { return Line.Stormed() ? Line.StormSource() : "no"; }

  unsigned ControllerCount() const { return static_cast<unsigned>(Controllers.size()); }
  EhciController &Controller(unsigned Index) const;
  UsbDevice &Device(const std::string &Name) const;
  bool Attached(const std::string &Name) const;
  HostControllerDriver &Hc() { return HcDriver; }
  BusDriver &Bus() { return UsbBus; }
  ClassDriverStandIn &Class() { return ClassDriver; }
  HcSmiLine &SmiLine() { return Line; }

  // A snapshot of the USB side as it runs: controllers, devices, the
  // siblings' records, transfers and logs, the SMI line. Restore puts it
  // back in place, without rebuilding anything; it answers false, changing
  // nothing, once a device was attached or a bus record came or went since
  // the snapshot (VirtualPlatform::Snapshot goes with it).
  struct Snapshot;
  std::unique_ptr<Snapshot> TakeSnapshot() const;
  bool Restore(const Snapshot &Saved);

private:
  void CompletionDue(unsigned Hc, uint8_t Address);
  std::string DetachInCompletion; // the device to unplug at its next completion
  struct Plugged {
    UsbDevice *Device;
    unsigned Controller;
    std::optional<unsigned> Port; // empty once detached
  };

  static std::vector<std::unique_ptr<EhciController>> MakeControllers(unsigned Count);
  static std::vector<EhciController *> Raw(const std::vector<std::unique_ptr<EhciController>> &Controllers);
  template <typename T> T &DeviceAs(const std::string &Name, const char *Kind) const;

  VirtualPlatform &Vp;
  std::vector<std::unique_ptr<EhciController>> Controllers;
  std::vector<std::unique_ptr<UsbDevice>> AllDevices; // detached ones too: the drivers' histories name them
  std::map<std::string, Plugged> ByName;
  HcSmiLine Line;
  HostControllerDriver HcDriver;
  BusDriver UsbBus;
  ClassDriverStandIn ClassDriver;
  OsHandoff Os;
};

struct UsbWorld::Snapshot {
  std::vector<EhciController> Controllers;
  std::vector<std::unique_ptr<UsbDevice>> Devices; // AllDevices' states, in its order
  std::map<std::string, Plugged> ByName;
  std::string DetachInCompletion;
  std::function<void(uint64_t Microseconds)> Wait;
  HcSmiLine::Saved Line;
  HostControllerDriver::Saved HcDriver;
  BusDriver::Saved UsbBus;
  ClassDriverStandIn::Saved ClassDriver;
};

} // namespace vp
