// SPDX-License-Identifier: BSD-2-Clause-Patent
// For the sweeps over hostile addresses: SMRAM is mapped read-only, so a
// write of the module into it faults at once. While one of these is alive,
// such a fault first names the case under way (CurrentCase, which the
// sweep fills before each case), then ends the process as it would have.
#pragma once

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace fuzz {

class SweepFaultReport {
public:
  explicit SweepFaultReport(const char *Sweep) : Previous(std::signal(SIGSEGV, Report)) { Name = Sweep; }
  ~SweepFaultReport() { std::signal(SIGSEGV, Previous); }
  SweepFaultReport(const SweepFaultReport &) = delete;
  SweepFaultReport &operator=(const SweepFaultReport &) = delete;

  static inline char CurrentCase[160] = {};

private:
  static void Report(int Signal)
  {
    const char Lead[] = ": a write faulted (SMRAM is read-only) in case ";
    (void)!write(STDERR_FILENO, Name, strlen(Name));
    (void)!write(STDERR_FILENO, Lead, sizeof Lead - 1);
    (void)!write(STDERR_FILENO, CurrentCase, strnlen(CurrentCase, sizeof CurrentCase));
    (void)!write(STDERR_FILENO, "\n", 1);
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
  }

  static inline const char *Name = "";
  void (*Previous)(int);
};

} // namespace fuzz
