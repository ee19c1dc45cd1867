// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/KbcSignals.h"

#include "ModuleImage.h"

namespace vp::recording {

namespace {

// Takes a sample of the emulated keyboard controller at one moment: three registers copied as they
// stand, and four queues reduced to the number of bytes each holds, cut to eight bits.
uint8_t Depth(const KbcQueue &Queue)
{
  return static_cast<uint8_t>(probe::QueueBytes(Queue).size());
}

} // namespace

KbcSignals SampleKbcSignals()
{
  const KBC_CONTROLLER_STATE &Kbc = probe::Kbc();
  const KBC_QUEUES &Queues = probe::KbcQueues();
  return {Kbc.KbcStatus,
          Kbc.KbcCommandByte,
          Kbc.KbcOutputByte,
          {Depth(Queues.KbdDataQueue), Depth(Queues.KbdReplyQueue), Depth(Queues.AuxDataQueue),
           Depth(Queues.AuxReplyQueue)}};
}

} // namespace vp::recording
