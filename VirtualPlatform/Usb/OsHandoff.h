// SPDX-License-Identifier: BSD-2-Clause-Patent
// The operating system's side of the EHCI hand-off, as common OS drivers do
// it: set the OS-owned semaphore with a byte write, then poll the
// BIOS-owned semaphore in small steps of virtual time, up to one second.
// Nothing is forced after a timeout, so what the firmware left shows.
#pragma once

#include <cstdint>

namespace vp {

class EhciController;
class VirtualPlatform;

class OsHandoff {
public:
  static constexpr uint64_t StepMicroseconds = 100;
  static constexpr uint64_t TimeoutMicroseconds = 1000000;

  struct Result {
    bool Ok;                     // the BIOS-owned semaphore cleared in time
    uint64_t WaitedMicroseconds; // 0: the firmware had released it by the first look
  };

  explicit OsHandoff(VirtualPlatform &Platform) : Vp(Platform) {}

  Result Claim(const EhciController &Controller);
  void Release(const EhciController &Controller);

private:
  bool BiosOwned(const EhciController &Controller);

  VirtualPlatform &Vp;
};

} // namespace vp
