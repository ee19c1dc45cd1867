// SPDX-License-Identifier: BSD-2-Clause-Patent
// Collects what the timeline picture shows, lane by lane: the host's port
// accesses with their values, SMIs by kind, the IRQ lines, the output
// buffer's state, each USB device's reports, and the text the legacy host
// decoded. Every mark carries its tooltip (time, kind, values).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Recording/KbcSignals.h"
#include "TraceEvent.h"

namespace vp::recording {

struct TimelineMark {
  uint64_t Microseconds;
  unsigned Lane;
  std::string Label; // drawn beside the mark where there is room
  std::string Tip;
  std::string Style; // the mark's class: its colour in the picture
};

struct TimelineSpan {
  uint64_t From;
  uint64_t To;
  unsigned Lane;
  std::string Label;
  std::string Tip;
  std::string Style;
};

class TimelineRecorder {
public:
  enum FixedLane : unsigned {
    Ports,
    Smis,
    Irq1,
    Irq12,
    OutputBuffer,
    Text,
    FirstDeviceLane
  };

  // Each USB device's lane has a colour of its own (style "usb-N"); the
  // seventh device takes the first one's again.
  static constexpr unsigned DeviceColours = 6;
  static std::string DeviceStyle(unsigned Lane);

  TimelineRecorder();
  void Record(uint64_t Microseconds, const TraceEvent &Event, const KbcSignals &Kbc);
  void Finish(uint64_t Microseconds);

  const std::vector<std::string> &Lanes() const { return LaneNames; }
  const std::vector<TimelineMark> &Marks() const { return AllMarks; }
  const std::vector<TimelineSpan> &Spans() const { return AllSpans; }
  uint64_t EndMicroseconds() const { return End; }

private:
  struct Open {
    bool Active = false;
    uint64_t From = 0;
    std::string Label, Tip, Style;
  };
  void Mark(uint64_t Microseconds, unsigned Lane, std::string Label, std::string Tip, std::string Style);
  void Close(Open &Span, unsigned Lane, uint64_t Microseconds);
  void OutputBufferState(uint64_t Microseconds, const KbcSignals &Kbc);
  unsigned DeviceLane(const std::string &Name);

  std::vector<std::string> LaneNames;
  std::vector<TimelineMark> AllMarks;
  std::vector<TimelineSpan> AllSpans;
  std::map<std::string, unsigned> DeviceLanes;
  Open IrqSpans[2];
  Open Full;
  uint8_t FullByte = 0;
  uint64_t End = 0;
};

} // namespace vp::recording
