// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "WaveformFile.h"

#include <mutex>

#include "InterruptSignals.h"
#include "Scenario/ScenarioSession.h"

bool WaveformFile::Open(const std::string &Path, vp::recording::VcdLayout NewLayout, std::string &Error)
{
  // Stored before the return, whose second half tests it: with Bits, only the dump is opened.
  Layout = NewLayout;
  // The one-wire-per-bit dump is for one-bit readers, not for GTKWave.
  return File.Open(Path, OutputKind::Vcd, Error) &&
         (Layout == vp::recording::VcdLayout::Bits || SaveFile.Open(Path, Error));
}

void WaveformFile::Attach(vp::scenario::Session &Session)
{
  LastMicroseconds = Session.VirtualMicroseconds();
  // The probe starts from these levels, and WriteSoFar finishes with them if no event has come
  // yet.
  LastKbc = vp::recording::SampleKbcSignals();
  Probe.Start(LastMicroseconds, LastKbc);
  Session.Listen([this](uint64_t Microseconds, const vp::TraceEvent &Event) {
    const vp::recording::KbcSignals Kbc = vp::recording::SampleKbcSignals();
    const std::lock_guard<std::mutex> Hold(interrupt::RecordingLock());
    Probe.Record(Microseconds, Event, Kbc);
    LastMicroseconds = Microseconds;
    // Kept for WriteSoFar, which runs on the signal's thread and so uses the levels of the last
    // event instead of sampling a platform that may be mid-change.
    LastKbc = Kbc;
  });
}

// The run is over here, so the levels are sampled afresh and include changes since the last event.
bool WaveformFile::Write(const vp::scenario::Session &Session, std::string &Error)
{
  return WriteUpTo(Session.VirtualMicroseconds(), vp::recording::SampleKbcSignals(), Error);
}

bool WaveformFile::WriteSoFar(std::string &Error)
{
  return WriteUpTo(LastMicroseconds, LastKbc, Error);
}

bool WaveformFile::WriteUpTo(uint64_t Microseconds, const vp::recording::KbcSignals &Kbc, std::string &Error)
{
  Probe.Finish(Microseconds, Kbc);
  vp::recording::WriteVcd(File.Stream(), Probe.Trace(), Layout, vp::recording::WaveformProbe::Legend());
  // A dump that fails to commit skips the save file, and Error keeps the dump's failure.
  return File.Commit(Error) && SaveFile.Write(Probe, Error);
}
