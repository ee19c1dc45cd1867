// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ModuleImage.h"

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

std::vector<uint8_t> QueueBytes(const KbcQueue &Queue)
{
  std::vector<uint8_t> Bytes(sizeof Queue.Ring);
  Bytes.resize(KbcQueueCopyOut(Queue, Bytes.data(), static_cast<UINT16>(Bytes.size())));
  return Bytes;
}

} // namespace probe

} // namespace vp
