// SPDX-License-Identifier: BSD-2-Clause-Patent
// Ctrl-C (SIGINT) and SIGTERM end a run with its recordings written; the
// process then exits 128 + the signal's number (130, 143), as a shell
// reports a program that the signal ended. Writing a file is nothing a
// signal handler may do, so the signals go to a thread of their own that
// waits for them. The recorders hold RecordingLock() while they record,
// so that thread writes what they hold between two events, whatever the
// run is doing meanwhile (an SMI on the image, a read of the terminal). A
// second signal while it writes ends the process at once.
#pragma once

#include <functional>
#include <mutex>

namespace interrupt {

// Before any other thread exists. Without Sigint, Ctrl-C is left to the
// terminal's line editor (an interactive session).
void TakeSignals(bool Sigint);

std::mutex &RecordingLock();

// What the signal's thread runs, under the lock, before the process exits:
// write the recordings. Set and cleared under the lock (nullptr: nothing
// to write, the run's end has written them).
void OnSignal(std::function<void()> WriteRecordings);

} // namespace interrupt
