// SPDX-License-Identifier: BSD-2-Clause-Patent
// A snapshot of the running platform, taken once and put back in place as
// often as needed: the module's state records, the bytes of the SMRAM pool
// blocks in use, and every part's registers and queues (PCH, interrupt
// controllers, processors' save states, virtual time with its events, the
// system ports, low memory). What was attached from outside (the USB side,
// the legacy host) has snapshots of its own.
//
// A restore copies values back; it never rebuilds a part, so every address
// the module or a sibling holds stays valid. That only holds while the
// shape is the same: once a pool block, protocol, notification or SMI
// handler has come or gone, VirtualPlatform::Restore refuses (false,
// nothing changed) and the caller builds its state again.
//
// Normal RAM (callers' buffers) and the PCI function list are not part of
// it: whoever writes a message writes it again.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "VirtualPlatform.h"

namespace vp {

struct VirtualPlatform::Snapshot {
  std::vector<uint8_t> ModuleRecords;
  SmmCore::Saved Smm;
  EFI_SMM_SYSTEM_TABLE2 Smst;
  VirtualTime Time;
  SwSmiSibling SwService;
  Processors Cpus;
  PicPair Pics;
  PchModel Pch;
  SystemControlPortA PortA;
  ResetControl Reset;
  DebugSerial Serial;
  std::map<uint16_t, uint8_t> OtherPorts;
  SeamCounts Seam;
  unsigned HostCpu;
  std::function<void()> KbcTrapSmi;
  std::function<void()> HcSmi;
  uint32_t DrivenLines;
  // Low memory written before the snapshot (the rest of it is zero).
  uint64_t LowDirtyStart;
  uint64_t LowDirtyEnd;
  std::vector<uint8_t> LowMemory;
};

} // namespace vp
