// SPDX-License-Identifier: BSD-2-Clause-Patent
// The libFuzzer entry of one target (USBSMM_FUZZ_PLAYER names its player):
// one platform for the life of the process, reset before every input, and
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
  return Shared;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  fuzz::FuzzPlatform &Platform = ::Platform();
  fuzz::Findings Found;
  fuzz::USBSMM_FUZZ_PLAYER(Platform, Data, Size, Found);
  fuzz::Enforce(Found);
  return 0;
}
