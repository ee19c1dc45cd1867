// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/KbcSignals.h"

#include "Kbc.h"

namespace vp::recording {

namespace {

uint8_t Depth(const KbcQueue &Queue)
{
  return static_cast<uint8_t>((Queue.Tail - Queue.Head) & KbcQueueIndexMask);
}

} // namespace

KbcSignals SampleKbcSignals()
{
  return {gKbc.KbcStatus,
          gKbc.KbcCommandByte,
          gKbc.KbcOutputByte,
          {Depth(gKbcQueues.KbdDataQueue), Depth(gKbcQueues.KbdReplyQueue), Depth(gKbcQueues.AuxDataQueue),
           Depth(gKbcQueues.AuxReplyQueue)}};
}

} // namespace vp::recording
