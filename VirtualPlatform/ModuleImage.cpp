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

namespace {

// A module state record: where the linked module keeps it, and how it is
// put back to its load-time value (its type's default initialisers).
struct ModuleRecord {
  const char *Name;
  void *Address;
  size_t Size;
  void (*Reset)();
};

template <auto &Record> ModuleRecord Entry(const char *Name)
{
  using Type = std::remove_reference_t<decltype(Record)>;
  static_assert(std::is_trivially_copyable_v<Type>, "module records are plain records");
  return {Name, &Record, sizeof Record, [] { Record = Type{}; }};
}

#define USBSMM_MODULE_RECORD(Record) Entry<Record>(#Record)

// Every module state record, once: the reset, the snapshot and the check
// against the image's map all walk this table. A variable of the module
// that is no record is in ModuleVariablesNotRecords, with its reason.
const std::vector<ModuleRecord> &ModuleRecords()
{
  static const std::vector<ModuleRecord> All = {
    USBSMM_MODULE_RECORD(gSaveState),
    USBSMM_MODULE_RECORD(gPchBaseCache),
    USBSMM_MODULE_RECORD(gKbc),
    USBSMM_MODULE_RECORD(gKbcQueues),
    USBSMM_MODULE_RECORD(gKbcDevice),
    USBSMM_MODULE_RECORD(gLegacyReports),
    USBSMM_MODULE_RECORD(gKbdTranslation),
    USBSMM_MODULE_RECORD(gTypematic),
    USBSMM_MODULE_RECORD(gUsbSmmCore),
    USBSMM_MODULE_RECORD(gPlatformConfig),
    USBSMM_MODULE_RECORD(gSetupOptions),
    USBSMM_MODULE_RECORD(gLegacyLifecycle),
    USBSMM_MODULE_RECORD(gRepeatTimer),
    USBSMM_MODULE_RECORD(gLegacyKeyboards),
    USBSMM_MODULE_RECORD(gHcRefusals),
  };
  return All;
}

#undef USBSMM_MODULE_RECORD

constexpr const char *GuidReason = "a GUID: a constant the module never writes";

} // namespace

std::vector<std::string> ModuleRecordNames()
{
  std::vector<std::string> Names;
  for (const ModuleRecord &Record : ModuleRecords()) {
    Names.push_back(Record.Name);
  }
  return Names;
}

const std::vector<NotARecord> &ModuleVariablesNotRecords()
{
  static const std::vector<NotARecord> All = {
    {"gUsbSmmCoreProtocolGuid", GuidReason},
    {"gLegacyUsbControlGuid", GuidReason},
    {"gUsbControllerUpdateGuid", GuidReason},
    {"gUsbPlatformPolicyProtocolGuid", GuidReason},
    {"gSetupQueryProtocolGuid", GuidReason},
    {"gSetupOptionsGuid", GuidReason},
    {"gEfiSmmCpuProtocolGuid", GuidReason},
    {"gEfiSmmUsbDispatch2ProtocolGuid", GuidReason},
    {"gEfiSmmSwDispatch2ProtocolGuid", GuidReason},
    {"gEfiSmmIoTrapDispatch2ProtocolGuid", GuidReason},
    {"gEfiUsbIoProtocolGuid", GuidReason},
    {"gEfiUsb2HcProtocolGuid", GuidReason},
    {"gEfiSimpleTextInProtocolGuid", GuidReason},
    {"gEfiSimplePointerProtocolGuid", GuidReason},
    // The seam's, not the module's: each board's seam sets them before the
    // module's entry point runs, on every load.
    {"gSmst", "the seam's SMM system table pointer, set on every load"},
    {"gBS", "the seam's boot services pointer, set on every load"},
    {"mSmmBase2ProtocolGuid", "the firmware seam's GUID constant"},
    {"mSmmAccess2ProtocolGuid", "the firmware seam's GUID constant"},
    {"mSmramMap", "the firmware seam's copy of the SMRAM map, read again on every load"},
  };
  return All;
}

// Every module state record, as a fresh load of the image leaves it.
void ResetModuleRecords()
{
  if (image::FirmwareImage *Image = image::ActiveImage()) {
    Image->Load();
    return;
  }
  for (const ModuleRecord &Record : ModuleRecords()) {
    Record.Reset();
  }
}

bool SaveModuleRecords(std::vector<uint8_t> &Copy)
{
  if (image::ActiveImage() != nullptr) {
    return false;
  }
  Copy.clear();
  for (const ModuleRecord &Record : ModuleRecords()) {
    const auto *Bytes = static_cast<const uint8_t *>(Record.Address);
    Copy.insert(Copy.end(), Bytes, Bytes + Record.Size);
  }
  return true;
}

void RestoreModuleRecords(const std::vector<uint8_t> &Copy)
{
  size_t At = 0;
  for (const ModuleRecord &Record : ModuleRecords()) {
    std::memcpy(Record.Address, Copy.data() + At, Record.Size);
    At += Record.Size;
  }
}

uint64_t LowestModuleRecord()
{
  uint64_t Lowest = UINT64_MAX;
  for (const ModuleRecord &Record : ModuleRecords()) {
    Lowest = std::min(Lowest, reinterpret_cast<uint64_t>(Record.Address));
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

namespace {

// The record the running module holds: the image's have the layouts the
// module's headers assert, and the map gives where the linker put them.
template <typename T> const T &Running(const char *Name, const T &Linked)
{
  const image::FirmwareImage *Image = image::ActiveImage();
  return Image != nullptr ? Image->Record<T>(Name) : Linked;
}

std::vector<uint8_t> QueueBytes(const KbcQueue &Queue)
{
  // Room for a full ring comes first. The copy runs before the outer resize, which then cuts the
  // vector to the count returned, so an empty queue gives an empty vector.
  std::vector<uint8_t> Bytes(sizeof Queue.Ring);
  Bytes.resize(KbcQueueCopyOut(Queue, Bytes.data(), static_cast<UINT16>(Bytes.size())));
  return Bytes;
}

} // namespace

KbcRegisters Kbc()
{
  const KBC_CONTROLLER_STATE &State = Running("gKbc", gKbc);
  return {State.KbcStatus, State.KbcCommandByte, State.KbcOutputByte,
          State.KbcPending, State.KbcLastCommand, State.KbcOutputSource};
}

KbcQueueBytes KbcQueues()
{
  const KBC_QUEUES &State = Running("gKbcQueues", gKbcQueues);
  return {QueueBytes(State.KbdDataQueue), QueueBytes(State.KbdReplyQueue), QueueBytes(State.AuxDataQueue),
          QueueBytes(State.AuxReplyQueue)};
}

KbcDeviceSettings KbcDevice()
{
  const KBC_DEVICE_STATE &State = Running("gKbcDevice", gKbcDevice);
  return {State.TypematicDelay, State.TypematicInterval, State.MouseResolution,
          State.MouseScaling, State.MouseSampleRate, State.MouseReportingDisabled,
          State.MouseReady, State.KbdScanningDisabled, State.KbdScanCodeSet};
}

// The module's test reads its records directly. An image's copy of it is
// inlined into the image's code, so the linked module's copy answers for
// the image, with the image's records in place of its own for the call
// (the linked module does not run while an image does).
bool ByteHeldBack()
{
  const image::FirmwareImage *Image = image::ActiveImage();
  if (Image == nullptr) {
    return KbcByteHeldBack() != FALSE;
  }
  const KBC_CONTROLLER_STATE &ImageKbc = Image->Record<KBC_CONTROLLER_STATE>("gKbc");
  const KBC_QUEUES &ImageQueues = Image->Record<KBC_QUEUES>("gKbcQueues");
  const KBC_CONTROLLER_STATE LinkedKbc = gKbc;
  const KBC_QUEUES LinkedQueues = gKbcQueues;
  gKbc = ImageKbc;
  gKbcQueues = ImageQueues;
  const bool HeldBack = KbcByteHeldBack() != FALSE;
  gKbc = LinkedKbc;
  gKbcQueues = LinkedQueues;
  return HeldBack;
}

std::vector<uint8_t> HcRefusals()
{
  const HC_REFUSAL_STATE &State = Running("gHcRefusals", gHcRefusals);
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

} // namespace probe

} // namespace vp
