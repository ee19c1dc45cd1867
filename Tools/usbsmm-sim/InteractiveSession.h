// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbsmm-sim -i: a prompt, one line at a time, each run at once on the same
// session. A line that fails prints its message and the session goes on;
// help lists the commands, Tab completes command, peek and key names.
#pragma once

namespace vp::scenario {
class Session;
}

// Runs until the end of input or 'quit'; the result is the exit status.
int PlayInteractive(vp::scenario::Session &Session);
