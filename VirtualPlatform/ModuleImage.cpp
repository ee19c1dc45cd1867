// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ModuleImage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "Chipset/EhciLegacySupport.h"
#include "Chipset/Pch.h"
#include "Image/FirmwareImage.h"
#include "Kbc.h"
#include "LegacyKeyboardMouse.h"
#include "ReportTranslation.h"
#include "RepeatTimer.h"
#include "SaveStateAccess.h"
#include "UsbSmm/Core/UsbSmmCore.h"

namespace vp {

// Every module state record, as a fresh load of the image leaves it.
void ResetModuleRecords()
{
  if (image::FirmwareImage *Image = image::ActiveImage()) {
    Image->Load();
    return;
  }
  gSaveState = SAVE_STATE_ACCESS{};
  gPchBaseCache = PCH_BASE_CACHE{};
  gKbc = KBC_CONTROLLER_STATE{};
  gKbcQueues = KBC_QUEUES{};
  gKbcDevice = KBC_DEVICE_STATE{};
  gLegacyReports = LEGACY_REPORT_BUFFERS{};
  gKbdTranslation = KBD_TRANSLATION_STATE{};
  gTypematic = TYPEMATIC_REPEAT_STATE{};
  gUsbSmmCore = USB_SMM_CORE_PROTOCOL{};
  gPlatformConfig = PLATFORM_CONFIG{};
  gSetupOptions = SETUP_OPTIONS{};
  gLegacyLifecycle = LEGACY_LIFECYCLE_STATE{};
  gRepeatTimer = REPEAT_TIMER_STATE{};
  gLegacyKeyboards = LEGACY_KEYBOARD_LIST{};
  gHcRefusals = HC_REFUSAL_STATE{};
}

namespace {

struct RecordPlace {
  void *Address;
  size_t Size;
};

template <typename... Record> std::vector<RecordPlace> Places(Record &...Records)
{
  static_assert((std::is_trivially_copyable_v<Record> && ...), "module records are plain records");
  return {RecordPlace{&Records, sizeof Records}...};
}

// The same records as ResetModuleRecords puts back.
const std::vector<RecordPlace> &ModuleRecordPlaces()
{
  static const std::vector<RecordPlace> All =
    Places(gSaveState, gPchBaseCache, gKbc, gKbcQueues, gKbcDevice, gLegacyReports, gKbdTranslation, gTypematic,
           gUsbSmmCore, gPlatformConfig, gSetupOptions, gLegacyLifecycle, gRepeatTimer, gLegacyKeyboards, gHcRefusals);
  return All;
}

} // namespace

bool SaveModuleRecords(std::vector<uint8_t> &Copy)
{
  if (image::ActiveImage() != nullptr) {
    return false;
  }
  Copy.clear();
  for (const RecordPlace &Place : ModuleRecordPlaces()) {
    const auto *Bytes = static_cast<const uint8_t *>(Place.Address);
    Copy.insert(Copy.end(), Bytes, Bytes + Place.Size);
  }
  return true;
}

void RestoreModuleRecords(const std::vector<uint8_t> &Copy)
{
  size_t At = 0;
  for (const RecordPlace &Place : ModuleRecordPlaces()) {
    std::memcpy(Place.Address, Copy.data() + At, Place.Size);
    At += Place.Size;
  }
}

uint64_t LowestModuleRecord()
{
  uint64_t Lowest = UINT64_MAX;
  for (const RecordPlace &Place : ModuleRecordPlaces()) {
    Lowest = std::min(Lowest, reinterpret_cast<uint64_t>(Place.Address));
  }
  return Lowest;
}

void RunKbcTrapEntry()
{
  KbcTrapEntry(nullptr, nullptr, nullptr, nullptr);
}

EFI_STATUS RunDriverEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  if (image::FirmwareImage *Image = image::ActiveImage()) {
    return Image->Enter(ImageHandle, SystemTable);
  }
  return UsbSmmCoreEntryPoint(ImageHandle, SystemTable);
}

namespace probe {

// The image's records have the layouts the module's headers assert; the
// map gives where the linker put them.
const KBC_CONTROLLER_STATE &Kbc()
{
  const image::FirmwareImage *Image = image::ActiveImage();
  return Image != nullptr ? Image->Record<KBC_CONTROLLER_STATE>("gKbc") : gKbc;
}

const KBC_QUEUES &KbcQueues()
{
  const image::FirmwareImage *Image = image::ActiveImage();
  return Image != nullptr ? Image->Record<KBC_QUEUES>("gKbcQueues") : gKbcQueues;
}

const KBC_DEVICE_STATE &KbcDevice()
{
  const image::FirmwareImage *Image = image::ActiveImage();
  return Image != nullptr ? Image->Record<KBC_DEVICE_STATE>("gKbcDevice") : gKbcDevice;
}

std::vector<uint8_t> HcRefusals()
{
  const image::FirmwareImage *Image = image::ActiveImage();
  const HC_REFUSAL_STATE &State = Image != nullptr ? Image->Record<HC_REFUSAL_STATE>("gHcRefusals") : gHcRefusals;
  return {std::begin(State.Reason), std::end(State.Reason)};
}

std::string HcRefusalName(uint8_t Reason)
{
  switch (Reason) {
    case EhciBlockInFirstMiB: return "first-mib";
    case EhciBlockAbove4GiB: return "above-4gib";
    case EhciBlockInPciExpressWindow: return "pcie-window";
    case EhciBlockOverChipset: return "chipset";
    case EhciBlockInSmram: return "smram";
    case EhciBlockNotAnswering: return "not-answering";
    default: return "reason-" + std::to_string(Reason);
  }
}

std::vector<uint8_t> QueueBytes(const KbcQueue &Queue)
{
  std::vector<uint8_t> Bytes(sizeof Queue.Ring);
  Bytes.resize(KbcQueueCopyOut(Queue, Bytes.data(), static_cast<UINT16>(Bytes.size())));
  return Bytes;
}

} // namespace probe

} // namespace vp
