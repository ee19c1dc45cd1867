// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TimelineFile.h"

#include <mutex>

#include "InterruptSignals.h"
#include "Recording/KbcSignals.h"
#include "Recording/TimelineSvg.h"
#include "Scenario/ScenarioSession.h"

// The end time starts at the session's current time, so a signal that comes before the first event
// still finds a time to finish the picture at. The listener keeps this pointer, so the object must
// outlive the session's use of it.
void TimelineFile::Attach(vp::scenario::Session &Session)
{
  LastMicroseconds = Session.VirtualMicroseconds();
  Session.Listen([this](uint64_t Microseconds, const vp::TraceEvent &Event) {
    const vp::recording::KbcSignals Kbc = vp::recording::SampleKbcSignals();
    // Event and time change under one lock, so WriteSoFar never sees one without the other.
    const std::lock_guard<std::mutex> Hold(interrupt::RecordingLock());
    Timeline.Record(Microseconds, Event, Kbc);
    LastMicroseconds = Microseconds;
  });
}

bool TimelineFile::Write(const vp::scenario::Session &Session, const std::string &Title, std::string &Error)
{
  return WriteUpTo(Session.VirtualMicroseconds(), Title, Error);
}

bool TimelineFile::WriteSoFar(const std::string &Title, std::string &Error)
{
  return WriteUpTo(LastMicroseconds, Title, Error);
}

// Takes no lock itself: WriteAtEnd already holds the recording lock, and a std::mutex cannot be
// taken twice.
bool TimelineFile::WriteUpTo(uint64_t Microseconds, const std::string &Title, std::string &Error)
{
  Timeline.Finish(Microseconds);
  vp::recording::WriteTimelineSvg(File.Stream(), Timeline, Title);
  return File.Commit(Error);
}
