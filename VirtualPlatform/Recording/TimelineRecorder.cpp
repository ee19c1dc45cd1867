// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/TimelineRecorder.h"

#include <algorithm>
#include <cstdio>

#include "Kbc8042Status.h"
#include "Scenario/TraceLine.h"

namespace vp::recording {

namespace {

// Turns a stream of trace events into marks (moments) and spans (stretches of time), each in a
// lane. Record adds at most one mark per event, keeps a high IRQ line as an open span, and then
// compares the sampled output buffer with the span open for it. A span reaches AllSpans only when
// Close ends it, so Finish has to follow the last Record, or the spans still open are missing from
// the picture.
std::string Hex2(unsigned Value)
{
  char Text[8];
  std::snprintf(Text, sizeof Text, "%02x", Value & 0xFF);
  return Text;
}

// Three decimals keep the whole microseconds: 1234567 gives "1234.567 ms".
std::string Time(uint64_t Microseconds)
{
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.3f ms", static_cast<double>(Microseconds) / 1e3);
  return Text;
}

// Record calls this for the SMI kinds alone, so the default stands for SmiStorm, the one of them
// without a case.
const char *SmiStyle(TraceWhat What)
{
  switch (What) {
    case TraceWhat::SmiPortTrap: return "smi-trap";
    case TraceWhat::SmiUsb: return "smi-usb";
    case TraceWhat::SmiSoftware: return "smi-sw";
    case TraceWhat::SmiGuided: return "smi-guided";
    case TraceWhat::SmiIoTrap: return "smi-iotrap";
    default: return "smi-storm";
  }
}

// A character as the text lane shows it.
std::string Printable(uint8_t Character)
{
  switch (Character) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\b': return "\\b";
    // U+2423, the open box, makes a typed space visible.
    case ' ': return "\u2423";
    default: break;
  }
  // A byte from 0x80 up is not valid UTF-8 by itself, and the picture is declared as UTF-8; 0xE9
  // is therefore spelled out as \xe9.
  if (Character < 0x20 || Character >= 0x7F) {
    return "\\x" + Hex2(Character);
  }
  return std::string(1, static_cast<char>(Character));
}

} // namespace

// The names stand in the order of FixedLane, as its constants index this list. Device lanes are
// appended behind them, so a new fixed lane needs its name here at the same place.
TimelineRecorder::TimelineRecorder()
  : LaneNames{"host ports", "SMI", "IRQ1", "IRQ12", "output buffer", "typed text"}
{
}

void TimelineRecorder::Mark(uint64_t Microseconds, unsigned Lane, std::string Label, std::string Tip, std::string Style)
{
  AllMarks.push_back({Microseconds, Lane, std::move(Label), Time(Microseconds) + "  " + Tip, std::move(Style)});
}

// Does nothing for a span that is not open, which lets callers close without asking first.
void TimelineRecorder::Close(Open &Span, unsigned Lane, uint64_t Microseconds)
{
  if (!Span.Active) {
    return;
  }
  Span.Active = false;
  AllSpans.push_back({Span.From, Microseconds, Lane, Span.Label,
                      Time(Span.From) + " to " + Time(Microseconds) + "  " + Span.Tip, Span.Style});
}

// Lane has to be a device's: lane 6 gives "usb-0", lane 11 "usb-5" and lane 12 "usb-0" again. For
// a fixed lane the unsigned subtraction would wrap around.
std::string TimelineRecorder::DeviceStyle(unsigned Lane)
{
  return "usb-" + std::to_string((Lane - FirstDeviceLane) % DeviceColours);
}

// Devices get their lanes in the order they are first seen. Names are only ever appended, so a
// lane number already stored in a mark stays right.
unsigned TimelineRecorder::DeviceLane(const std::string &Name)
{
  auto Found = DeviceLanes.find(Name);
  if (Found == DeviceLanes.end()) {
    LaneNames.push_back("USB " + Name);
    Found = DeviceLanes.emplace(Name, static_cast<unsigned>(LaneNames.size() - 1)).first;
  }
  return Found->second;
}

// A full output buffer is a span labelled with its byte; a new byte while
// full (nothing in between read it) starts a new span.
void TimelineRecorder::OutputBufferState(uint64_t Microseconds, const KbcSignals &Kbc)
{
  const bool IsFull = (Kbc.Status & kbcstatus::OutputFull) != 0;
  // Closing comes before opening, so one sample can do both: with 1c on show and f0 now in the
  // buffer, the old span ends and the new one starts at the same time.
  if (Full.Active && (!IsFull || Kbc.OutputByte != FullByte)) {
    Close(Full, OutputBuffer, Microseconds);
  }
  if (IsFull && !Full.Active) {
    const bool Aux = (Kbc.Status & kbcstatus::AuxData) != 0;
    FullByte = Kbc.OutputByte;
    Full = {true, Microseconds, Hex2(FullByte),
            "output buffer full: 0x" + Hex2(FullByte) + (Aux ? " (mouse side)" : " (keyboard side)"),
            Aux ? "obf-aux" : "obf-kbd"};
  }
}

void TimelineRecorder::Record(uint64_t Microseconds, const TraceEvent &Event, const KbcSignals &Kbc)
{
  // End never moves back, even if an event comes with an earlier time than the one before.
  End = std::max(End, Microseconds);
  const std::string Said = scenario::TraceText(Event);
  switch (Event.What) {
    case TraceWhat::HostIn:
    case TraceWhat::HostOut: {
      // A host polls the status port far more often than it moves a byte:
      // the bytes (0x60 both ways, commands to 0x64) carry the labels.
      const bool StatusRead = Event.What == TraceWhat::HostIn && Event.Port == 0x64;
      const char *Style = "port-in";
      if (Event.What == TraceWhat::HostOut) {
        Style = "port-out";
      } else if (StatusRead) {
        Style = "port-status";
      }
      Mark(Microseconds, Ports, StatusRead ? "" : Hex2(Event.Value), "port: " + Said, Style);
      break;
    }
    case TraceWhat::HostNotTrapped: Mark(Microseconds, Ports, "", "port: " + Said, "port-untrapped"); break;
    case TraceWhat::SmiPortTrap:
    case TraceWhat::SmiUsb:
    case TraceWhat::SmiSoftware:
    case TraceWhat::SmiGuided:
    case TraceWhat::SmiIoTrap:
    case TraceWhat::SmiStorm: Mark(Microseconds, Smis, "", "SMI: " + Said, SmiStyle(Event.What)); break;
    case TraceWhat::IrqRaised:
    case TraceWhat::IrqLowered:
      if (Event.Irq == 1 || Event.Irq == 12) {
        Open &Span = IrqSpans[Event.Irq == 1 ? 0 : 1];
        const unsigned Lane = Event.Irq == 1 ? Irq1 : Irq12;
        // Lowering a line that is not high changes nothing, and raising one that is already high
        // keeps the start and the span it has.
        if (Event.What == TraceWhat::IrqLowered) {
          Close(Span, Lane, Microseconds);
        } else if (!Span.Active) {
          Span = {true, Microseconds, "", "IRQ" + std::to_string(Event.Irq) + " high", Event.Irq == 1 ? "irq1" : "irq12"};
        }
      }
      break;
    case TraceWhat::HostText:
      Mark(Microseconds, Text, Printable(Event.Value), "the host decoded '" + Printable(Event.Value) + "'", "text");
      break;
    case TraceWhat::UsbEnumerated:
      // An event without a device has no lane to go to and leaves no mark.
      if (Event.Device != nullptr) {
        const unsigned Lane = DeviceLane(*Event.Device);
        Mark(Microseconds, Lane, "enum", "usb: " + Said, DeviceStyle(Lane));
      }
      break;
    case TraceWhat::UsbReport:
      if (Event.Device != nullptr && Event.Bytes != nullptr) {
        std::string Bytes;
        for (uint8_t Each : *Event.Bytes) {
          Bytes += " " + Hex2(Each);
        }
        const unsigned Lane = DeviceLane(*Event.Device);
        Mark(Microseconds, Lane, "", "usb: " + *Event.Device + " report" + Bytes, DeviceStyle(Lane));
      }
      break;
    default: break;
  }
  // Done after every event, also those that leave no mark, because the buffer's state comes from
  // the sample and not from the event.
  OutputBufferState(Microseconds, Kbc);
}

void TimelineRecorder::Finish(uint64_t Microseconds)
{
  End = std::max(End, Microseconds);
  // A line still high, or a buffer still full, is drawn up to the end of the run. Closing clears
  // Active, so a second Finish adds no span twice.
  Close(IrqSpans[0], Irq1, End);
  Close(IrqSpans[1], Irq12, End);
  Close(Full, OutputBuffer, End);
}

} // namespace vp::recording
