// SPDX-License-Identifier: BSD-2-Clause-Patent
// The libFuzzer entry of one target (USBSMM_FUZZ_PLAYER names its player):
// one platform for the life of the process, put back to the target's
// set-up before every input (from a snapshot, FuzzPlatform.h), and
// an abort for any broken invariant, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "FuzzTargets.h"
#include "Scenario/TraceLine.h"

namespace {

// USBSMM_FUZZ_TRACE=1 prints every port access, SMI, transfer and IRQ
// change of the run to standard error: what a finding did, step by step.
fuzz::FuzzPlatform &Platform()
{
  static fuzz::FuzzPlatform Shared;
  static const bool Traced = [] {
    if (std::getenv("USBSMM_FUZZ_TRACE") != nullptr) {
      Shared.Verbose = true;
      Shared.Vp().Tracer = [](const vp::TraceEvent &Event) {
        const std::string Line = vp::scenario::TraceLine(Event, Shared.Vp().Time.Now());
        if (!Line.empty()) {
          std::fprintf(stderr, "%s\n", Line.c_str());
        }
      };
    }
    return true;
  }();
  (void)Traced;
  // USBSMM_FUZZ_NO_SNAPSHOT=1 replays the whole set-up for every input and
  // ends each with the stop and the full pool check.
  static const bool Whole = [] {
    if (std::getenv("USBSMM_FUZZ_NO_SNAPSHOT") != nullptr) {
      Shared.UseSnapshots = false;
    }
    return true;
  }();
  (void)Whole;
  return Shared;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  fuzz::FuzzPlatform &Platform = ::Platform();
  fuzz::Findings Found;
  fuzz::USBSMM_FUZZ_PLAYER(Platform, Data, Size, Found);
  fuzz::Enforce(Found);
  Platform.Rewind();
  return 0;
}
