// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/WaveformProbe.h"

#include <algorithm>

#include "Kbc8042Status.h"

namespace vp::recording {

namespace {

// Turns platform trace events and snapshots of the 8042's registers into signal changes in one
// SignalTrace. The fixed signals are registered at construction and kept as handles; a USB
// device's signal is added when the device first turns up. Start, Record and Finish move the trace
// to their time before setting anything, and each samples the registers last, after any change the
// event itself makes.
constexpr const char *Top = "usbsmm";
constexpr const char *UsbScope = "usbsmm.usb";

// A device name as a VCD reference: letters, digits and '_' only.
std::string SignalName(const std::string &Device)
{
  std::string Name;
  for (char Each : Device) {
    // Explicit ranges do not depend on the locale and take negative char values, which
    // std::isalnum must not be given. "kbd-1" ends up as "kbd_1_report".
    const bool Plain = (Each >= 'a' && Each <= 'z') || (Each >= 'A' && Each <= 'Z') || (Each >= '0' && Each <= '9');
    Name += Plain ? Each : '_';
  }
  return Name + "_report";
}

} // namespace

// Members are initialised in the order the header declares them, so Signals must stay declared
// ahead of the handles, whose initialisers all call it. Three bits are enough for smi_kind, whose
// highest value is 5.
WaveformProbe::WaveformProbe()
  : Irq1(Signals.Add(Top, "irq1", 1)),
    Irq12(Signals.Add(Top, "irq12", 1)),
    SmiLine(Signals.Add(Top, "smi", 1)),
    SmiKind(Signals.Add(Top, "smi_kind", 3)),
    Obf(Signals.Add(Top, "obf", 1)),
    Ibf(Signals.Add(Top, "ibf", 1)),
    Aux(Signals.Add(Top, "aux", 1)),
    Port60(Signals.Add(Top, "port60", 8)),
    Port64(Signals.Add(Top, "port64", 8)),
    Read60(Signals.Add(Top, "rd60", 1)),
    Write60(Signals.Add(Top, "wr60", 1)),
    Read64(Signals.Add(Top, "rd64", 1)),
    Write64(Signals.Add(Top, "wr64", 1)),
    Output(Signals.Add(Top, "output", 8)),
    CommandByte(Signals.Add(Top, "cmdbyte", 8)),
    Depths{Signals.Add(Top, "kbd_data_depth", 8), Signals.Add(Top, "kbd_reply_depth", 8),
           Signals.Add(Top, "aux_data_depth", 8), Signals.Add(Top, "aux_reply_depth", 8)}
{
}

// The text is written by hand: keep it in step with SmiKindValue and with the status bits that
// Sample picks out.
const char *WaveformProbe::Legend()
{
  return "smi_kind: 0 none, 1 port trap, 2 USB, 3 software, 4 GUIDed, 5 I/O trap; "
         "port60/port64: last byte read or written, rd60/wr60/rd64/wr64 strobe at each access; "
         "obf/ibf/aux: status bits 0, 1, 5";
}

std::vector<WaveformProbe::Group> WaveformProbe::Groups() const
{
  std::vector<unsigned> Usb;
  // The map iterates by device name, so the handles come out unordered until the sort below. With
  // no devices the USB group is still returned, with an empty list.
  for (const auto &[Name, Signal] : Devices) {
    Usb.push_back(Signal);
  }
  std::sort(Usb.begin(), Usb.end()); // in the order the devices appeared
  return {{"host ports", {Port60, Read60, Write60, Port64, Read64, Write64}},
          {"SMI", {SmiLine, SmiKind}},
          {"IRQ", {Irq1, Irq12}},
          {"controller", {Obf, Ibf, Aux, Output, CommandByte}},
          {"queues", {Depths[0], Depths[1], Depths[2], Depths[3]}},
          {"USB", Usb}};
}

// Finds a device's signal, adding it on first use. The map is keyed by the raw name, so a device
// that comes back under the same name continues on its old signal.
unsigned WaveformProbe::DeviceSignal(const std::string &Name)
{
  auto Found = Devices.find(Name);
  if (Found == Devices.end()) {
    std::string Reference = SignalName(Name);
    // Different names can flatten to the same reference: after "kbd-1", "kbd_1" also gives
    // "kbd_1_report" and becomes "kbd_1_report_1". One pass is enough, because the map only grows,
    // so no suffix number repeats, and a name without a suffix ends in "_report".
    for (const auto &[Other, Signal] : Devices) {
      if (Signals.Signals()[Signal].Name == Reference) {
        Reference += "_" + std::to_string(Devices.size());
        break;
      }
    }
    Found = Devices.emplace(Name, Signals.Add(UsbScope, Reference, 1)).first;
  }
  return Found->second;
}

// Line and kind hold their values until SmiEnd clears both.
void WaveformProbe::Smi(SmiKindValue Kind)
{
  Signals.Set(SmiLine, 1);
  Signals.Set(SmiKind, static_cast<uint32_t>(Kind));
}

void WaveformProbe::Port(const TraceEvent &Event)
{
  const bool Data = Event.Port == 0x60;
  Signals.Set(Data ? Port60 : Port64, Event.Value);
  const bool Write = Event.What == TraceWhat::HostOut;
  // The strobe shows an access that repeats the last byte and so leaves the value signal
  // unchanged. A write of 0xAE to port 0x64 sets port64 to 0xAE and pulses wr64.
  Signals.Pulse(Data ? (Write ? Write60 : Read60) : (Write ? Write64 : Read64));
}

void WaveformProbe::Record(uint64_t Microseconds, const TraceEvent &Event, const KbcSignals &Kbc)
{
  Signals.Step(Microseconds);
  switch (Event.What) {
    case TraceWhat::HostIn:
    case TraceWhat::HostOut: Port(Event); break;
    case TraceWhat::SmiPortTrap: Smi(SmiKindValue::PortTrap); break;
    case TraceWhat::SmiUsb: Smi(SmiKindValue::Usb); break;
    case TraceWhat::SmiSoftware: Smi(SmiKindValue::Software); break;
    case TraceWhat::SmiGuided: Smi(SmiKindValue::Guided); break;
    case TraceWhat::SmiIoTrap: Smi(SmiKindValue::IoTrap); break;
    case TraceWhat::SmiEnd:
      Signals.Set(SmiLine, 0);
      Signals.Set(SmiKind, 0);
      break;
    case TraceWhat::IrqRaised:
    case TraceWhat::IrqLowered:
      if (Event.Irq == 1 || Event.Irq == 12) {
        Signals.Set(Event.Irq == 1 ? Irq1 : Irq12, Event.What == TraceWhat::IrqRaised ? 1 : 0);
      }
      break;
    case TraceWhat::UsbEnumerated:
      if (Event.Device != nullptr) {
        // Called only to register the signal, so that a device that never reports still appears in
        // the trace.
        DeviceSignal(*Event.Device);
      }
      break;
    case TraceWhat::UsbReport:
      if (Event.Device != nullptr) {
        Signals.Pulse(DeviceSignal(*Event.Device));
      }
      break;
    default: break;
  }
  // Runs for every event, including those the switch ignores, since the registers may have changed
  // all the same.
  Sample(Kbc);
}

void WaveformProbe::Sample(const KbcSignals &Kbc)
{
  Signals.Set(Obf, (Kbc.Status & kbcstatus::OutputFull) != 0);
  Signals.Set(Ibf, (Kbc.Status & kbcstatus::InputFull) != 0);
  Signals.Set(Aux, (Kbc.Status & kbcstatus::AuxData) != 0);
  Signals.Set(Output, Kbc.OutputByte);
  Signals.Set(CommandByte, Kbc.CommandByte);
  // The queue order here must match the order in which the constructor fills Depths: keyboard
  // data, keyboard reply, aux data, aux reply.
  for (unsigned Queue = 0; Queue < 4; ++Queue) {
    Signals.Set(Depths[Queue], Kbc.QueueDepths[Queue]);
  }
}

// Gives the register signals their opening values; the port, SMI, IRQ and USB signals are left to
// events.
void WaveformProbe::Start(uint64_t Microseconds, const KbcSignals &Kbc)
{
  Signals.Step(Microseconds);
  Sample(Kbc);
}

void WaveformProbe::Finish(uint64_t Microseconds, const KbcSignals &Kbc)
{
  Signals.Step(Microseconds);
  Sample(Kbc);
  Signals.End(Microseconds);
}

} // namespace vp::recording
