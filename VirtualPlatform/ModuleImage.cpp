#include "ModuleImage.h"

#include "Chipset/Pch.h"
#include "Kbc.h"
#include "LegacyKeyboardMouse.h"
#include "ReportTranslation.h"
#include "SaveStateAccess.h"

namespace vp {

// Every module state record, as a fresh load of the image leaves it.
void ResetModuleRecords()
{
  gSaveState = SAVE_STATE_ACCESS{};
  gPchBaseCache = PCH_BASE_CACHE{};
  gKbc = KBC_CONTROLLER_STATE{};
  gKbcQueues = KBC_QUEUES{};
  gKbcDevice = KBC_DEVICE_STATE{};
  gLegacyReports = LEGACY_REPORT_BUFFERS{};
  gKbdTranslation = KBD_TRANSLATION_STATE{};
  gTypematic = TYPEMATIC_REPEAT_STATE{};
}

void RunKbcTrapEntry()
{
  KbcTrapEntry(nullptr, nullptr, nullptr, nullptr);
}

} // namespace vp
