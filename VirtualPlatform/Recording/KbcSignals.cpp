// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/KbcSignals.h"

#include <vector>

#include "ModuleImage.h"

namespace vp::recording {

// Takes one sample of the controller: its three registers as they stand, and of its four queues
// only the lengths, in the order that QueueDepths gives them.
KbcSignals SampleKbcSignals()
{
  const probe::KbcRegisters Kbc = probe::Kbc();
  const probe::KbcQueueBytes Queues = probe::KbcQueues();
  auto Depth = [](const std::vector<uint8_t> &Bytes) { return static_cast<uint8_t>(Bytes.size()); };
  return {Kbc.Status,
          Kbc.CommandByte,
          Kbc.OutputByte,
          {Depth(Queues.KbdData), Depth(Queues.KbdReply), Depth(Queues.AuxData), Depth(Queues.AuxReply)}};
}

} // namespace vp::recording
