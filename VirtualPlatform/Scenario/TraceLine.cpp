// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/TraceLine.h"

#include <cstdarg>
#include <cstdio>

namespace vp::scenario {

namespace {

// Turns a trace event into one line of text made of the time, the kind and a description.
// TraceLine gets the description from TraceText and adds the rest only if it is not empty; an
// empty string is thus how an event stays out of the text trace. The kind names are padded to four
// characters so that the descriptions line up. Nothing is kept between calls.
const char *TraceKindName(TraceKind Kind)
{
  switch (Kind) {
    case TraceKind::PortAccess: return "port";
    case TraceKind::Smi: return "smi ";
    case TraceKind::UsbTransfer: return "usb ";
    case TraceKind::Irq: return "irq ";
  }
  return "?   ";
}

std::string TraceTime(uint64_t Microseconds)
{
  char Text[32];
  // The width of ten keeps the columns straight up to 999999.999 ms; longer times widen the line.
  // 1234567 microseconds print as 1234.567 after two blanks.
  std::snprintf(Text, sizeof Text, "%10.3f ms", static_cast<double>(Microseconds) / 1e3);
  return Text;
}

// The attribute lets the compiler check the arguments against the pattern. Text beyond 159
// characters is cut off, so a very long device name shortens the line.
__attribute__((format(printf, 1, 2))) std::string Format(const char *Pattern, ...)
{
  char Text[160];
  va_list Arguments;
  va_start(Arguments, Pattern);
  std::vsnprintf(Text, sizeof Text, Pattern, Arguments);
  va_end(Arguments);
  return Text;
}

const char *Name(const TraceEvent &Event)
{
  // A null pointer must not reach %s. The pointer returned belongs to the event's device name and
  // is valid only as long as that string.
  return Event.Device != nullptr ? Event.Device->c_str() : "?";
}

std::string UsbSmiText(const TraceEvent &Event)
{
  // A negative number means that no controller is given, so the register is left out too.
  if (Event.Controller < 0) {
    return "hc";
  }
  return Format("hc%d usblegctlsts=0x%08x", Event.Controller, Event.Register);
}

} // namespace

std::string TraceText(const TraceEvent &Event)
{
  // Seen from the host: a write is "out". Not every event uses it.
  const char *Direction = Event.Write ? "out" : "in";
  switch (Event.What) {
    case TraceWhat::HostIn: return Format("in 0x%02x -> 0x%02x", Event.Port, Event.Value);
    case TraceWhat::HostOut: return Format("out 0x%02x 0x%02x", Event.Port, Event.Value);
    case TraceWhat::HostNotTrapped: return Format("%s 0x%02x not trapped", Direction, Event.Port);
    case TraceWhat::SmiPortTrap: return Format("port trap %s 0x%02x", Direction, Event.Port);
    case TraceWhat::SmiUsb: return UsbSmiText(Event);
    case TraceWhat::SmiSoftware:
      return Format("software 0x%02x data 0x%02x cpu %u", Event.Value, Event.Data, Event.Cpu);
    case TraceWhat::SmiGuided: return "communicate";
    case TraceWhat::SmiIoTrap: return Format("I/O trap out 0x%02x 0x%02x", Event.Port, Event.Value);
    case TraceWhat::SmiStorm: return "SMI storm: " + UsbSmiText(Event);
    // No line for this event, as for HostText and UsbReport below; the session's listeners still
    // receive it.
    case TraceWhat::SmiEnd: return "";
    case TraceWhat::EntryPoint: return "module entry point";
    case TraceWhat::IrqRaised: return Format("IRQ%u raised", Event.Irq);
    case TraceWhat::IrqLowered: return Format("IRQ%u lowered", Event.Irq);
    case TraceWhat::HostTakesIrq: return Format("host takes IRQ%u", Event.Irq);
    case TraceWhat::HostEoi: return Format("host EOI IRQ%u", Event.Irq);
    case TraceWhat::HostText: return "";
    case TraceWhat::UsbEnumerated:
      return Format("hc%d port %u %s enumerated at address %u", Event.Controller, Event.Port, Name(Event), Event.Address);
    case TraceWhat::UsbRemoved: return Format("%s removed", Name(Event));
    case TraceWhat::UsbControl:
      // The status is cast because %llx needs unsigned long long, whichever type uint64_t is on
      // the platform.
      return Format("%s control %02x:%02x:%04x:%04x -> 0x%llx usb 0x%x", Name(Event), Event.RequestType, Event.Request,
                    Event.RequestValue, Event.RequestIndex, static_cast<unsigned long long>(Event.Status),
                    Event.UsbStatus);
    case TraceWhat::UsbTransferCall:
      // Write tells a start from a cancel here, not the direction of the data.
      return Format("hc%d AsyncInterruptTransfer dev %u ep 0x%02x %s -> 0x%llx", Event.Controller, Event.Address,
                    Event.Endpoint, Event.Write ? "start" : "cancel", static_cast<unsigned long long>(Event.Status));
    case TraceWhat::UsbCompletes:
      return Format("hc%d dev %u ep 0x%02x completes, %zu bytes, result 0x%x", Event.Controller, Event.Address,
                    Event.Endpoint, Event.Length, Event.UsbStatus);
    case TraceWhat::UsbReport: return "";
    case TraceWhat::HcStarted: return Format("hc%d started", Event.Controller);
    case TraceWhat::HcStopped: return Format("hc%d stopped", Event.Controller);
    // The std::string makes the + join text instead of adding pointers; a missing note becomes
    // empty text.
    case TraceWhat::HcMisuse: return std::string("host-controller driver: ") + (Event.Note != nullptr ? Event.Note : "");
  }
  return "";
}

std::string TraceLine(const TraceEvent &Event, uint64_t Microseconds)
{
  const std::string Text = TraceText(Event);
  if (Text.empty()) {
    return "";
  }
  // A HostIn event with port 0x60 and value 0xfa ends in "in 0x60 -> 0xfa", after the time in
  // brackets and the kind.
  return "  [" + TraceTime(Microseconds) + "] " + TraceKindName(TraceKindOf(Event.What)) + "  " + Text;
}

} // namespace vp::scenario
