// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "TimelineFile.h"

#include <cerrno>
#include <cstring>

#include "Recording/KbcSignals.h"
#include "Recording/TimelineSvg.h"
#include "Scenario/ScenarioSession.h"

bool TimelineFile::Open(const std::string &NewPath, std::string &Error)
{
  Path = NewPath;
  File.open(Path, std::ios::binary | std::ios::trunc);
  if (!File) {
    Error = "cannot write '" + Path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void TimelineFile::Attach(vp::scenario::Session &Session)
{
  Session.Listen([this](uint64_t Microseconds, const vp::TraceEvent &Event) {
    Timeline.Record(Microseconds, Event, vp::recording::SampleKbcSignals());
  });
}

bool TimelineFile::Write(const vp::scenario::Session &Session, const std::string &Title, std::string &Error)
{
  Timeline.Finish(Session.VirtualMicroseconds());
  vp::recording::WriteTimelineSvg(File, Timeline, Title);
  File.flush();
  if (!File) {
    Error = "cannot write '" + Path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}
