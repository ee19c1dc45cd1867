// SPDX-License-Identifier: BSD-2-Clause-Patent
// The sampler runs as a signal handler on the thread in SMM. What the SMI
// side shares with it is lock-free atomics; the rest is its own. A timer
// does not survive fork (a death test's child), nor watch another thread's
// clock, so it is made again after either.
#include "SmiWatchdog.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "Image/FaultEmulation.h"
#include "Image/FirmwareImage.h"
#include "ProcessCodeName.h"

namespace vp::watchdog {

namespace {

constexpr int TickSignal = SIGVTALRM;
constexpr uint64_t TicksPerLimit = 8;
constexpr uint64_t ShortestPeriod = 1000; // microseconds: a tiny bound must not become a storm of signals
constexpr unsigned IdleTicksBeforeRest = 2;
constexpr unsigned BackstopSeconds = 2;

// Shared with the sampler.
std::atomic<bool> gInSmi{false};
std::atomic<uint64_t> gSequence{0}; // counts SMIs
std::atomic<uint64_t> gLimit{0};
std::atomic<bool> gTicking{false};
std::atomic<const char *> gKind{nullptr};
std::atomic<const void *> gHandler{nullptr};

// The sampler's own.
uint64_t gSeen = 0;
uint64_t gSeenTicks = 0;
unsigned gIdleTicks = 0;
std::atomic<uint64_t> gTicksToStop{TicksPerLimit}; // set with the timer

// The timer, touched by the sampler only to stop it while no SMI runs.
timer_t gTimer;
bool gTimerMade = false;
pthread_t gTimerThread;
uint64_t gTimerLimit = 0;

void Rest()
{
  const itimerspec Off = {};
  timer_settime(gTimer, 0, &Off, nullptr);
}

// Naming the code may allocate: should the tick have stopped the SMI
// inside the allocator, this ends the run all the same.
void OnBackstop(int)
{
  static const char Text[] = "SMI stopped: an SMI did not return within its bound (the code could not be named)\n";
  [[maybe_unused]] const ssize_t Written = write(STDERR_FILENO, Text, sizeof Text - 1);
  _exit(image::ExitImageStopped);
}

std::string CodeName(uint64_t Address)
{
  const image::FirmwareImage *Image = image::ActiveImage();
  return Image != nullptr && Image->HoldsCode(Address) ? Image->NameCode(Address) : ProcessCodeName(Address);
}

[[noreturn]] void Expire(const void *Context)
{
  signal(SIGALRM, OnBackstop);
  alarm(BackstopSeconds);
  char Limit[32];
  std::string Why = std::string("an SMI did not return within ") + LimitText(gLimit.load(), Limit) + " of processor time";
  if (const void *Handler = gHandler.load(); Handler != nullptr) {
    Why += " (the " + std::string(gKind.load()) + " handler " + CodeName(reinterpret_cast<uint64_t>(Handler)) + ")";
  }
  image::FaultEmulation::StopIfWatched(Context, Why);
  const auto Rip = static_cast<uint64_t>(static_cast<const ucontext_t *>(Context)->uc_mcontext.gregs[REG_RIP]);
  std::fprintf(stderr, "SMI stopped: %s at 0x%llx (%s)\n", Why.c_str(), static_cast<unsigned long long>(Rip),
               CodeName(Rip).c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(image::ExitImageStopped);
}

void OnTick(int, siginfo_t *, void *Context)
{
  const int SavedErrno = errno;
  if (!gInSmi.load()) {
    gSeenTicks = 0;
    if (++gIdleTicks >= IdleTicksBeforeRest) {
      Rest();
      gIdleTicks = 0;
      gTicking.store(false);
    }
  } else {
    gIdleTicks = 0;
    const uint64_t Sequence = gSequence.load();
    if (Sequence != gSeen) {
      gSeen = Sequence; // first seen: it began at most a tick ago
      gSeenTicks = 0;
    } else if (++gSeenTicks >= gTicksToStop.load()) {
      Expire(Context);
    }
  }
  errno = SavedErrno;
}

// A forked child has none of its parent's timers.
void ForgetTimer()
{
  gTimerMade = false;
  gTicking.store(false);
}

bool MakeTimer()
{
  if (gTimerMade && pthread_equal(gTimerThread, pthread_self())) {
    return true;
  }
  static const bool Once = [] { return pthread_atfork(nullptr, nullptr, ForgetTimer) == 0; }();
  if (gTimerMade) {
    timer_delete(gTimer);
  }
  gTimerMade = false;
  struct sigaction Action = {};
  Action.sa_sigaction = OnTick;
  Action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&Action.sa_mask);
  sigevent Event = {};
  Event.sigev_notify = SIGEV_THREAD_ID;
  Event.sigev_signo = TickSignal;
  Event._sigev_un._tid = gettid(); // sigev_notify_thread_id, which this C library does not spell
  if (!Once || sigaction(TickSignal, &Action, nullptr) != 0 || timer_create(CLOCK_THREAD_CPUTIME_ID, &Event, &gTimer) != 0) {
    return false; // unwatched, as before there was a watch
  }
  gTimerMade = true;
  gTimerThread = pthread_self();
  gTimerLimit = 0;
  return true;
}

void Tick(uint64_t Limit)
{
  if (!MakeTimer()) {
    return;
  }
  const uint64_t Period = Limit / TicksPerLimit > ShortestPeriod ? Limit / TicksPerLimit : ShortestPeriod;
  gTicksToStop.store((Limit + Period - 1) / Period);
  itimerspec Every = {};
  Every.it_interval.tv_sec = static_cast<time_t>(Period / 1000000);
  Every.it_interval.tv_nsec = static_cast<long>(Period % 1000000 * 1000);
  Every.it_value = Every.it_interval;
  if (timer_settime(gTimer, 0, &Every, nullptr) == 0) {
    gTimerLimit = Limit;
    gTicking.store(true);
  }
}

} // namespace

void SmiBegins(uint64_t LimitMicroseconds)
{
  gLimit.store(LimitMicroseconds);
  gSequence.fetch_add(1);
  gInSmi.store(true); // from here on the sampler leaves the timer alone
  if (LimitMicroseconds == 0) {
    if (gTicking.load()) {
      Rest();
      gTicking.store(false);
    }
  } else if (!gTicking.load() || gTimerLimit != LimitMicroseconds || !pthread_equal(gTimerThread, pthread_self())) {
    Tick(LimitMicroseconds);
  }
}

void SmiEnds()
{
  gInSmi.store(false);
}

HandlerScope::HandlerScope(const char *Kind, const void *Handler)
  : OuterKind(gKind.load(std::memory_order_relaxed)), OuterHandler(gHandler.load(std::memory_order_relaxed))
{
  gKind.store(Kind, std::memory_order_relaxed);
  gHandler.store(Handler);
}

HandlerScope::~HandlerScope()
{
  gHandler.store(OuterHandler);
  gKind.store(OuterKind, std::memory_order_relaxed);
}

const char *LimitText(uint64_t Microseconds, char (&Text)[32])
{
  const auto Count = static_cast<unsigned long long>(Microseconds);
  if (Microseconds % 1000000 == 0) {
    std::snprintf(Text, sizeof Text, "%llu s", Count / 1000000);
  } else if (Microseconds % 1000 == 0) {
    std::snprintf(Text, sizeof Text, "%llu ms", Count / 1000);
  } else {
    std::snprintf(Text, sizeof Text, "%llu us", Count);
  }
  return Text;
}

} // namespace vp::watchdog
