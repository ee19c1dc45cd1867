// SPDX-License-Identifier: BSD-2-Clause-Patent
// Failure injection: one run through every lifecycle path (load, connect
// of a keyboard, a mouse and another device, typing, a disconnect and a
// reconnect, stop, start, the OS hand-off and the start after it) in which
// the n-th call of one kind fails: an SMRAM pool allocation, a USB I/O
// request, a protocol lookup of the module (SMM or boot services). The
// invariants of every hostile input hold whatever failed.
#pragma once

#include <string>

#include "FuzzPlatform.h"
#include "HostileInvariants.h"

namespace fuzz {

enum class FailingCall {
  PoolAllocation,
  UsbRequest,
  SmmLookup,
  BootLookup
};

const char *FailingCallName(FailingCall Kind);

struct InjectedRun {
  bool Failed; // the n-th call came (false: the run made fewer calls)
  Findings Found;
};

// The run with call N (from 0) of Kind failing.
InjectedRun RunWithFailure(FuzzPlatform &Platform, FailingCall Kind, unsigned N);

} // namespace fuzz
