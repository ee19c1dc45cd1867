// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "WaveformFile.h"

#include <cerrno>
#include <cstring>

#include "Scenario/ScenarioSession.h"

bool WaveformFile::Open(const std::string &NewPath, vp::recording::VcdLayout NewLayout, std::string &Error)
{
  Path = NewPath;
  Layout = NewLayout;
  File.open(Path, std::ios::binary | std::ios::trunc);
  if (!File) {
    Error = "cannot write '" + Path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void WaveformFile::Attach(vp::scenario::Session &Session)
{
  Probe.Start(Session.VirtualMicroseconds(), vp::recording::SampleKbcSignals());
  Session.Listen([this](uint64_t Microseconds, const vp::TraceEvent &Event) {
    Probe.Record(Microseconds, Event, vp::recording::SampleKbcSignals());
  });
}

bool WaveformFile::Write(const vp::scenario::Session &Session, std::string &Error)
{
  Probe.Finish(Session.VirtualMicroseconds(), vp::recording::SampleKbcSignals());
  vp::recording::WriteVcd(File, Probe.Trace(), Layout, vp::recording::WaveformProbe::Legend());
  File.flush();
  if (!File) {
    Error = "cannot write '" + Path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}
