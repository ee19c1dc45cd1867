// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every SMRAM pool allocation, every USB I/O request and every protocol
// lookup of one lifecycle run fails in turn (the n-th call, n = 0, 1, ...,
// until the run makes fewer calls): no sanitizer report, no storm, no
// assertion but a failed lookup's, the emulated controller consistent, and
// the pool back to its load value once the devices are gone.
#include <gtest/gtest.h>

#include "FailureInjection.h"

namespace {

using fuzz::FailingCall;

class FailureInjectionTest : public ::testing::TestWithParam<FailingCall> {};

TEST_P(FailureInjectionTest, EveryCallFailingInTurnKeepsTheInvariants)
{
  fuzz::FuzzPlatform Platform;
  constexpr unsigned Limit = 2000; // far more calls than one run makes
  unsigned N = 0;
  for (; N < Limit; ++N) {
    const fuzz::InjectedRun Run = fuzz::RunWithFailure(Platform, GetParam(), N);
    for (const std::string &Finding : Run.Found) {
      ADD_FAILURE() << fuzz::FailingCallName(GetParam()) << " " << N << " failing: " << Finding;
    }
    if (!Run.Failed) {
      break;
    }
  }
  EXPECT_GT(N, 0u) << "the run made no " << fuzz::FailingCallName(GetParam());
  EXPECT_LT(N, Limit);
}

INSTANTIATE_TEST_SUITE_P(Each, FailureInjectionTest,
                         ::testing::Values(FailingCall::PoolAllocation, FailingCall::UsbRequest, FailingCall::SmmLookup,
                                           FailingCall::BootLookup),
                         [](const auto &Info) {
                           std::string Name = fuzz::FailingCallName(Info.param);
                           std::erase_if(Name, [](char C) { return C == ' ' || C == '-'; });
                           return Name;
                         });

} // namespace
