// SPDX-License-Identifier: BSD-2-Clause-Patent
// Trace points of the virtual platform: one record per event, cheap when
// nobody listens. The parts fill in the facts; whoever listens (--trace
// text, the waveform, the timeline) formats them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vp {

// The column an event belongs to in a trace.
enum class TraceKind {
  PortAccess,
  Smi,
  UsbTransfer,
  Irq
};

enum class TraceWhat : uint8_t {
  HostIn,          // Port, Value: a trapped read completed with Value
  HostOut,         // Port, Value: a trapped write completed
  HostNotTrapped,  // Port, Write: 0x60/0x64 access with its trap off
  SmiPortTrap,     // Port, Write: the trap of a host access raises the SMI
  SmiUsb,          // Controller (-1: none asserted), Register = USBLEGCTLSTS
  SmiSoftware,     // Value = command, Data, Cpu
  SmiGuided,       // a communicate call reaches a GUIDed handler
  SmiIoTrap,       // Port, Value: a write that an I/O-trap registration covers
  SmiStorm,        // Controller, Register: the USB SMI re-fired without progress
  SmiEnd,          // the last active SMI returned
  EntryPoint,      // the module's entry point runs
  IrqRaised,       // Irq: the PCH drives the line high
  IrqLowered,      // Irq
  HostTakesIrq,    // Irq: the legacy host's handler starts
  HostEoi,         // Irq: and sends end of interrupt
  HostText,        // Value: a character the legacy host's decoder made of the codes it read
  UsbEnumerated,   // Controller, Port (root port), Device, Address
  UsbRemoved,      // Device
  UsbControl,      // Device, Request*, Status, UsbStatus
  UsbTransferCall, // Controller, Address, Endpoint, Write (true: start, false: cancel), Status
  UsbCompletes,    // Controller, Address, Endpoint, Length, UsbStatus
  UsbReport,       // Device, Controller, Bytes: a device's interrupt endpoint gives a report
  HcStarted,       // Controller
  HcStopped,       // Controller
  HcMisuse,        // Note, Controller (-1 when the note names none)
};

struct TraceEvent {
  TraceWhat What;
  uint16_t Port = 0;
  uint8_t Value = 0;
  uint8_t Data = 0;
  bool Write = false;
  unsigned Irq = 0;
  unsigned Cpu = 0;
  int Controller = -1;
  uint8_t Address = 0;
  uint8_t Endpoint = 0;
  uint32_t Register = 0;
  uint8_t RequestType = 0;
  uint8_t Request = 0;
  uint16_t RequestValue = 0;
  uint16_t RequestIndex = 0;
  uint64_t Status = 0;
  uint32_t UsbStatus = 0;
  size_t Length = 0;
  const std::string *Device = nullptr;         // the device's name, valid while the listener runs
  const std::vector<uint8_t> *Bytes = nullptr; // a report's bytes, likewise
  const char *Note = nullptr;
};

constexpr TraceKind TraceKindOf(TraceWhat What)
{
  switch (What) {
    case TraceWhat::HostIn:
    case TraceWhat::HostOut:
    case TraceWhat::HostNotTrapped:
      return TraceKind::PortAccess;
    case TraceWhat::IrqRaised:
    case TraceWhat::IrqLowered:
    case TraceWhat::HostTakesIrq:
    case TraceWhat::HostEoi:
      return TraceKind::Irq;
    case TraceWhat::HostText:
      return TraceKind::PortAccess;
    case TraceWhat::UsbEnumerated:
    case TraceWhat::UsbRemoved:
    case TraceWhat::UsbControl:
    case TraceWhat::UsbTransferCall:
    case TraceWhat::UsbCompletes:
    case TraceWhat::UsbReport:
    case TraceWhat::HcStarted:
    case TraceWhat::HcStopped:
    case TraceWhat::HcMisuse:
      return TraceKind::UsbTransfer;
    default:
      return TraceKind::Smi;
  }
}

} // namespace vp
