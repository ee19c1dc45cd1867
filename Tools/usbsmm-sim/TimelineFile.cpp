// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TimelineFile.h"

#include "Recording/KbcSignals.h"
#include "Recording/TimelineSvg.h"
#include "Scenario/ScenarioSession.h"

// Passes each trace event, with the signals sampled at that moment, to the recorder, and draws the
// picture once the end time is known. The listener captures this, so the object must stay in place
// while the session can still call it.
void TimelineFile::Attach(vp::scenario::Session &Session)
{
  Session.Listen([this](uint64_t Microseconds, const vp::TraceEvent &Event) {
    Timeline.Record(Microseconds, Event, vp::recording::SampleKbcSignals());
  });
}

bool TimelineFile::Write(const vp::scenario::Session &Session, const std::string &Title, std::string &Error)
{
  Timeline.Finish(Session.VirtualMicroseconds());
  vp::recording::WriteTimelineSvg(File.Stream(), Timeline, Title);
  return File.Finish(Error);
}
