// SPDX-License-Identifier: BSD-2-Clause-Patent
// Ctrl-C at the prompt, for both line editors: SIGINT notes that it came
// and wakes the editor's wait for a key (a byte into a pipe: a signal that
// lands between two reads is not lost), and the editor drops the line and
// prompts again; Ctrl-D ends the session. While a command runs the note
// waits for the next prompt, which drops it.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "LineEditor.h"

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
int gWake[2] = {-1, -1};

void OnInterrupt(int)
{
  const int Saved = errno;
  gInterrupted = 1;
  const char Byte = 0;
  [[maybe_unused]] const ssize_t Written = write(gWake[1], &Byte, 1);
  errno = Saved;
}

} // namespace

std::shared_ptr<void> LineEditor::TakeInterrupts()
{
  if (gWake[0] < 0 && pipe(gWake) == 0) {
    for (const int End : gWake) {
      fcntl(End, F_SETFL, fcntl(End, F_GETFL) | O_NONBLOCK);
      fcntl(End, F_SETFD, FD_CLOEXEC);
    }
  }
  auto Previous = std::make_shared<struct sigaction>();
  struct sigaction Action = {};
  Action.sa_handler = OnInterrupt;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = 0; // a read of the terminal returns EINTR
  sigaction(SIGINT, &Action, Previous.get());
  return Previous;
}

void LineEditor::ReleaseInterrupts(const std::shared_ptr<void> &Previous)
{
  sigaction(SIGINT, static_cast<const struct sigaction *>(Previous.get()), nullptr);
}

int LineEditor::InterruptWakeFd()
{
  return gWake[0];
}

bool LineEditor::Interrupted()
{
  char Bytes[16];
  while (gWake[0] >= 0 && read(gWake[0], Bytes, sizeof Bytes) > 0) {
  }
  const bool Was = gInterrupted != 0;
  gInterrupted = 0;
  return Was;
}
