// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two ways a scenario line can fail. A usage error (syntax, unknown
// name, value out of range) ends the run with exit status 2; an expectation
// that does not hold ends it with exit status 1. The runner adds FILE:LINE.
#pragma once

#include <stdexcept>
#include <string>

namespace vp::scenario {

enum ExitStatus : int {
  ExitPassed = 0,
  ExitExpectationFailed = 1,
  ExitUsageError = 2,
};

class UsageError : public std::runtime_error {
public:
  explicit UsageError(const std::string &Message) : std::runtime_error(Message) {}
};

class ExpectationFailed : public std::runtime_error {
public:
  explicit ExpectationFailed(const std::string &Message) : std::runtime_error(Message) {}
};

} // namespace vp::scenario
