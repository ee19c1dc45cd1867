// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module as the platform loads it: its state records put back to their
// load-time values, its entry points as the platform calls them, and the
// probe, the one place the rest of the virtual platform reads module state
// from. Nothing else in the virtual platform includes a module-private
// header; a module loaded as an image answers the same accessors from the
// records' addresses in the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UsbSmmUefi/Uefi.h"
#include "../UsbSmm/LegacyDevice/Kbc/Kbc.h"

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

// The probe: the module's declared records, read only. A module loaded as
// an image answers from the records' addresses in the image, found through
// its map file (a record the map does not list is an error naming it).
namespace probe {

const KBC_CONTROLLER_STATE &Kbc();
const KBC_QUEUES &KbcQueues();
const KBC_DEVICE_STATE &KbcDevice();

// The bytes waiting in one of the queues, oldest first.
std::vector<uint8_t> QueueBytes(const KbcQueue &Queue);

// Why the module serves no SMI of each host controller any more (gHcRefusals:
// an EHCI_BLOCK_CHECK value per controller index, 0 while it is served).
std::vector<uint8_t> HcRefusals();
// A reason's name: first-mib, above-4gib, pcie-window, chipset, smram, not-answering
// ("reason-N" for a value the module does not define).
std::string HcRefusalName(uint8_t Reason);

} // namespace probe

} // namespace vp
