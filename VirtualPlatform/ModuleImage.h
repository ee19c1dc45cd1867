// The module as the platform loads it: its state records put back to their
// load-time values, and its entry points as the platform calls them.
#pragma once

#include "Uefi/Uefi.h"

namespace vp {

void ResetModuleRecords();
void RunKbcTrapEntry();
EFI_STATUS RunDriverEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

} // namespace vp
