// SPDX-License-Identifier: BSD-2-Clause-Patent
// A one-shot host timer that ends KVM_RUN, so that the platform's events and
// interrupts come while a guest busy-waits. Its signal stays blocked in the
// runner's thread except inside KVM_RUN (KvmMachine::UnblockDuringRun), so
// it interrupts no other system call; one that comes outside KVM_RUN ends
// the next one at once.
#pragma once

#include <cstdint>
#include <ctime>

namespace vp::guest {

class KickTimer {
public:
  KickTimer(); // throws std::runtime_error when the timer cannot be made
  ~KickTimer();
  KickTimer(const KickTimer &) = delete;
  KickTimer &operator=(const KickTimer &) = delete;

  static int Signal();
  void Arm(uint64_t Microseconds);
  // Takes a kick that ended KVM_RUN: the kernel blocks the signal again on
  // the way out, so it stays pending (and would end every later run) until
  // taken.
  void Consume();

private:
  timer_t Timer = nullptr;
  bool WasBlocked = false;
};

} // namespace vp::guest
