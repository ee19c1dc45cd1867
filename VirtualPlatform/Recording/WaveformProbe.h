// SPDX-License-Identifier: BSD-2-Clause-Patent
// The logic analyser on the virtual platform: turns its trace events and
// the 8042's registers into waveform signals. IRQ lines and SMI as the
// platform drives them, the status bits, the last byte seen at each port
// with a strobe per access, the output and command bytes, the queue depths,
// and a pulse per report for each USB device.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Recording/KbcSignals.h"
#include "Recording/SignalTrace.h"
#include "TraceEvent.h"

namespace vp::recording {

// The values of the smi_kind signal.
enum class SmiKindValue : uint8_t {
  None = 0,
  PortTrap = 1,
  Usb = 2,
  Software = 3,
  Guided = 4,
  IoTrap = 5
};

class WaveformProbe {
public:
  WaveformProbe();

  void Start(uint64_t Microseconds, const KbcSignals &Kbc);
  void Record(uint64_t Microseconds, const TraceEvent &Event, const KbcSignals &Kbc);
  void Finish(uint64_t Microseconds, const KbcSignals &Kbc);

  const SignalTrace &Trace() const { return Signals; }
  // The signals as a viewer groups them (host ports, SMI, IRQ, controller,
  // queues, USB), each group in the order a reader follows it.
  struct Group {
    const char *Name;
    std::vector<unsigned> Signals;
  };
  std::vector<Group> Groups() const;
  static const char *Legend(); // what the coded values mean, for the dump's header

private:
  void Sample(const KbcSignals &Kbc);
  void Smi(SmiKindValue Kind);
  void Port(const TraceEvent &Event);
  unsigned DeviceSignal(const std::string &Name);

  SignalTrace Signals;
  unsigned Irq1, Irq12, SmiLine, SmiKind, Obf, Ibf, Aux;
  unsigned Port60, Port64, Read60, Write60, Read64, Write64;
  unsigned Output, CommandByte;
  unsigned Depths[4];
  std::map<std::string, unsigned> Devices;
};

} // namespace vp::recording
