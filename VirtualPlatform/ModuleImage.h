// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module as the platform loads it: its state records put back to their
// load-time values, its entry points as the platform calls them, and the
// probe, the one place the rest of the virtual platform reads module state
// from. Only ModuleImage.cpp includes a module-private header: the probe
// answers in the platform's own view structures below, copied out of the
// module's records, so no other file of the platform sees a record (the
// house rule HouseRules.ModuleBoundary checks the includes). A module loaded
// as an image answers the same accessors from the records' addresses in the
// image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UsbSmmUefi/Uefi.h"

namespace vp {

void ResetModuleRecords();
// Every module state record copied out, and back in place (a snapshot of
// the running module). The hosted module only: an image's records are not
// copied, and SaveModuleRecords answers false.
bool SaveModuleRecords(std::vector<uint8_t> &Copy);
void RestoreModuleRecords(const std::vector<uint8_t> &Copy);
// The lowest address of the linked module's records (hosted: process
// memory), for the check that no hostile pointer reaches them.
uint64_t LowestModuleRecord();
void RunKbcTrapEntry();
EFI_STATUS RunDriverEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The one list of the module's state records (the reset and the snapshot
// walk it), by their source names, and the module's other variables with
// why they are not records; ModuleRecordsTest holds both to the image's map
// and to docs/ARCHITECTURE.md.
std::vector<std::string> ModuleRecordNames();
struct NotARecord {
  const char *Name;
  const char *Reason;
};
const std::vector<NotARecord> &ModuleVariablesNotRecords();

// The probe: the module's declared records, read only. A module loaded as
// an image answers from the records' addresses in the image, found through
// its map file (a record the map does not list is an error naming it).
namespace probe {

// The 8042's registers (gKbc).
struct KbcRegisters {
  uint8_t Status = 0; // as a read of port 0x64 returns it (Kbc8042Status.h)
  uint8_t CommandByte = 0;
  uint8_t OutputByte = 0;
  uint16_t Pending = 0; // the command waiting for its data byte, 0 for none
  uint8_t LastCommand = 0;
  uint8_t OutputSource = 0; // the queue that supplied the output byte
  bool operator==(const KbcRegisters &) const = default;
};

// The bytes waiting in the 8042's four output queues (gKbcQueues), oldest
// first.
struct KbcQueueBytes {
  std::vector<uint8_t> KbdData;
  std::vector<uint8_t> KbdReply;
  std::vector<uint8_t> AuxData;
  std::vector<uint8_t> AuxReply;
  bool operator==(const KbcQueueBytes &) const = default;
};

// The emulated PS/2 keyboard's and mouse's own settings (gKbcDevice).
struct KbcDeviceSettings {
  uint32_t TypematicDelay = 0;    // PM timer counts from a press to its first repeat
  uint32_t TypematicInterval = 0; // PM timer counts between repeats
  uint8_t MouseResolution = 0;
  uint8_t MouseScaling = 0;
  uint8_t MouseSampleRate = 0;
  uint8_t MouseReportingDisabled = 0;
  uint8_t MouseReady = 0;
  uint8_t KbdScanningDisabled = 0;
  uint8_t KbdScanCodeSet = 0;
  bool operator==(const KbcDeviceSettings &) const = default;
};

KbcRegisters Kbc();
KbcQueueBytes KbcQueues();
KbcDeviceSettings KbcDevice();
// Whether the module holds a data byte back (a byte waits on an enabled
// side while the output buffer is free and no command waits), as the
// module's own test of it answers: some later SMI must load it.
bool ByteHeldBack();

// Why the module serves no SMI of each host controller any more (gHcRefusals:
// an EHCI_BLOCK_CHECK value per controller index, 0 while it is served).
std::vector<uint8_t> HcRefusals();
// A reason's name: first-mib, above-4gib, pcie-window, chipset, smram, not-answering
// ("reason-N" for a value the module does not define).
std::string HcRefusalName(uint8_t Reason);

} // namespace probe

} // namespace vp
