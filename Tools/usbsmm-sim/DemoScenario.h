// SPDX-License-Identifier: BSD-2-Clause-Patent
// The built-in demo: a scenario kept as text, played with its story.
#pragma once

namespace vp::scenario {
class Session;
}

// Plays the demo on a fresh session; the result is its exit status.
int PlayDemo(vp::scenario::Session &Session);
