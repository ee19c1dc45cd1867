// SPDX-License-Identifier: BSD-2-Clause-Patent
// The bound on an SMI: one that runs longer than it stops the run with
// where it was, as a fault of the image does, and the process exits with
// ExitImageStopped (3). An SMI handler never waits, so a hang spins; the
// bound is taken in the processor time of the thread in SMM, which load on
// the machine does not stretch and a debugger's stop does not run down.
//
// The watch costs an SMI a few stores: a timer on the thread's processor
// clock samples, every eighth of the bound (1 ms at least), whether an SMI
// is running and whether it is still the same one; it stops itself once it
// finds none running twice, and the next SMI starts it again. So the run
// stops between the bound and one sampling period more.
#pragma once

#include <cstdint>

namespace vp {

// The bound when nothing sets one: far above the slowest SMI of the test
// suite on the image (see README.md), yet a hang ends within a second or so.
constexpr uint64_t DefaultSmiLimitMicroseconds = 1000000;

namespace watchdog {

// The outermost SMI begins, bounded to Limit microseconds of processor time
// (0: unbounded), and ends. One thread at a time may be in SMM.
void SmiBegins(uint64_t LimitMicroseconds);
void SmiEnds();

// While it lives, the SMI runs Handler, a handler of Kind ("software SMI");
// the message names it.
class HandlerScope {
public:
  HandlerScope(const char *Kind, const void *Handler);
  ~HandlerScope();
  HandlerScope(const HandlerScope &) = delete;
  HandlerScope &operator=(const HandlerScope &) = delete;

private:
  const char *OuterKind;
  const void *OuterHandler;
};

// "1 s", "250 ms", "750 us": a bound as messages give it.
const char *LimitText(uint64_t Microseconds, char (&Text)[32]);

} // namespace watchdog

} // namespace vp
