// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "WaveformFile.h"

#include "Scenario/ScenarioSession.h"

// Collects the signals in the probe during the run and writes them out as a dump afterwards.
// Layout is only kept here until Write needs it.
bool WaveformFile::Open(const std::string &Path, vp::recording::VcdLayout NewLayout, std::string &Error)
{
  Layout = NewLayout;
  return File.Open(Path, Error);
}

void WaveformFile::Attach(vp::scenario::Session &Session)
{
  // Starting values are sampled before the listener is added, so the trace has a state to begin
  // from at the current virtual time.
  Probe.Start(Session.VirtualMicroseconds(), vp::recording::SampleKbcSignals());
  Session.Listen([this](uint64_t Microseconds, const vp::TraceEvent &Event) {
    Probe.Record(Microseconds, Event, vp::recording::SampleKbcSignals());
  });
}

bool WaveformFile::Write(const vp::scenario::Session &Session, std::string &Error)
{
  Probe.Finish(Session.VirtualMicroseconds(), vp::recording::SampleKbcSignals());
  vp::recording::WriteVcd(File.Stream(), Probe.Trace(), Layout, vp::recording::WaveformProbe::Legend());
  return File.Finish(Error);
}
