// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "InterruptSignals.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "OutputFile.h"

namespace interrupt {

namespace {

std::function<void()> gWriteRecordings;
struct termios gTerminal;
bool gHaveTerminal = false;

const char *SignalName(int Signal)
{
  return Signal == SIGINT ? "SIGINT" : (Signal == SIGTERM ? "SIGTERM" : "a signal");
}

[[noreturn]] void Watch(sigset_t Taken)
{
  int Signal = 0;
  while (sigwait(&Taken, &Signal) != 0) {
  }
  {
    const std::lock_guard<std::mutex> Hold(RecordingLock());
    // From here a second signal takes its default action in this thread.
    for (const int Each : {SIGINT, SIGTERM}) {
      if (sigismember(&Taken, Each) == 1) {
        std::signal(Each, SIG_DFL);
      }
    }
    pthread_sigmask(SIG_UNBLOCK, &Taken, nullptr);
    const bool Writes = static_cast<bool>(gWriteRecordings);
    if (Writes) {
      gWriteRecordings();
    }
    // Outputs opened but not written (the run had not begun, or one
    // failed) leave no temporary file behind.
    OutputFile::RemoveUncommitted();
    std::cout.flush();
    std::fflush(stdout);
    // A line editor leaves the terminal in its own mode.
    if (gHaveTerminal) {
      tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
    }
    std::fprintf(stderr, "%susbsmm-sim: ended by %s%s\n", isatty(STDERR_FILENO) == 1 ? "\n" : "",
                 SignalName(Signal), Writes ? "; the recordings hold the run up to there" : "");
  }
  _exit(128 + Signal);
}

} // namespace

void TakeSignals(bool Sigint)
{
  gHaveTerminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &gTerminal) == 0;
  sigset_t Taken;
  sigemptyset(&Taken);
  sigaddset(&Taken, SIGTERM);
  if (Sigint) {
    sigaddset(&Taken, SIGINT);
  }
  // The thread starts with every signal blocked, so that none meant for
  // the run (a timer's) lands on it; the run blocks only the taken ones.
  sigset_t All, Before;
  sigfillset(&All);
  pthread_sigmask(SIG_BLOCK, &All, &Before);
  std::thread(Watch, Taken).detach();
  sigset_t Run = Before;
  sigaddset(&Run, SIGTERM);
  if (Sigint) {
    sigaddset(&Run, SIGINT);
  }
  pthread_sigmask(SIG_SETMASK, &Run, nullptr);
}

std::mutex &RecordingLock()
{
  static std::mutex Lock;
  return Lock;
}

void OnSignal(std::function<void()> WriteRecordings)
{
  gWriteRecordings = std::move(WriteRecordings);
}

} // namespace interrupt
