// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/KickTimer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace vp::guest {

namespace {

// Ends KVM_RUN after a set time by a signal from a POSIX timer to the thread that built the
// object. The handler is empty, since being caught is enough to interrupt the call, while the
// default action would end the process. Arm sets a single shot, and Consume takes what is left
// pending.
void Nothing(int)
{
}

} // namespace

int KickTimer::Signal()
{
  return SIGRTMIN;
}

KickTimer::KickTimer()
{
  // No SA_RESTART: KVM_RUN must return with EINTR.
  struct sigaction Action = {};
  Action.sa_handler = Nothing;
  sigemptyset(&Action.sa_mask);
  sigaction(Signal(), &Action, nullptr);
  sigset_t Block;
  sigemptyset(&Block);
  sigaddset(&Block, Signal());
  sigset_t Old;
  pthread_sigmask(SIG_BLOCK, &Block, &Old);
  WasBlocked = sigismember(&Old, Signal()) == 1;
  sigevent Event = {};
  Event.sigev_notify = SIGEV_THREAD_ID;
  Event.sigev_signo = Signal();
  Event._sigev_un._tid = gettid(); // sigev_notify_thread_id, which this C library does not spell
  if (timer_create(CLOCK_MONOTONIC, &Event, &Timer) != 0) {
    throw std::runtime_error(std::string("the kick timer: ") + std::strerror(errno));
  }
}

KickTimer::~KickTimer()
{
  timer_delete(Timer);
  // With the timer deleted first, no new kick can arrive between this and the unblocking.
  Consume();
  sigset_t Kick;
  sigemptyset(&Kick);
  sigaddset(&Kick, Signal());
  if (!WasBlocked) {
    pthread_sigmask(SIG_UNBLOCK, &Kick, nullptr);
  }
}

void KickTimer::Consume()
{
  sigset_t Kick;
  sigemptyset(&Kick);
  sigaddset(&Kick, Signal());
  const timespec Now = {0, 0};
  while (sigtimedwait(&Kick, nullptr, &Now) > 0) {
  }
}

void KickTimer::Arm(uint64_t Microseconds)
{
  // The interval stays zero, so the timer fires once; arming it again replaces the earlier
  // setting.
  itimerspec When = {};
  When.it_value.tv_sec = static_cast<time_t>(Microseconds / 1000000);
  When.it_value.tv_nsec = static_cast<long>(Microseconds % 1000000 * 1000);
  timer_settime(Timer, 0, &When, nullptr);
}

} // namespace vp::guest
