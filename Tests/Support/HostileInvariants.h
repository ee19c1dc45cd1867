// SPDX-License-Identifier: BSD-2-Clause-Patent
// What must hold after every hostile input, whatever it was: the emulated
// controller's status agrees with its output buffer (and with the IRQ the
// PCH drives), no stray memory-mapped access of the module's (a byte in
// SMRAM, or where nothing decodes), no SMI handler return the SMM core
// does not accept, no SMI storm, no assertion where none is the answer, no
// byte written outside a caller's buffer, and every pool block back once
// the module's devices are gone. A write into SMRAM faults
// at once (the platform maps it read-only), and the sanitizers report
// memory errors.
//
// Each check appends one line per violation to Findings; a fuzz target
// aborts on the first input that leaves any (Enforce), a test expects none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzPlatform.h"

namespace fuzz {

using Findings = std::vector<std::string>;

// Whenever the output buffer is full and the command byte enables the
// interrupt of the side that loaded the byte, that IRQ is raised at the
// PCH; whenever it is empty, neither is (KbcIrqInvariant.h), checked while
// emulation runs.
inline constexpr bool CheckIrqFollowsOutputBuffer = true;

// After every step of an input (cheap): the output buffer, the IRQ, the
// stray accesses, the handlers' returns.
void CheckStep(FuzzPlatform &Platform, Findings &Out);

// A caller's buffer in normal RAM with a patterned margin on each side.
class RamGuard {
public:
  static constexpr uint64_t Margin = 64;
  RamGuard(vp::VirtualPlatform &Vp, uint64_t Offset, uint64_t Size);
  void Check(const char *What, Findings &Out) const;

private:
  vp::VirtualPlatform &Vp;
  uint64_t Offset;
  uint64_t Size;
};

// Assertion texts that are the documented answer in a run (failure
// injection), matched by substring.
using AllowedAssertions = std::vector<std::string>;

// At the end of an input: no storm, no assertion but the allowed ones; then
// command 2 (the siblings disconnect every device) and the pool back to what
// the module held after its entry point.
void CheckEnd(FuzzPlatform &Platform, Findings &Out, const AllowedAssertions &Allowed = {});

// Runs Step for as long as the input lasts and nothing is found, with the
// step checks after each, then the end checks.
template <typename Input, typename StepFunction>
void PlaySteps(FuzzPlatform &Platform, Input &In, Findings &Found, StepFunction Step)
{
  while (In.More() && Found.empty()) {
    Step();
    CheckStep(Platform, Found);
  }
  if (Found.empty()) {
    CheckEnd(Platform, Found);
  }
}

// For fuzz targets: prints every finding and aborts, so the input is kept.
void Enforce(const Findings &Found);

} // namespace fuzz
