// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI status values by their names, for logs and scenario output: the UEFI
// error and warning codes and EFI_INTERRUPT_PENDING.
#pragma once

#include <optional>
#include <string>

#include "UsbSmmUefi/UefiBaseType.h"

namespace vp {

// "EFI_SUCCESS", "EFI_UNSUPPORTED", ...; a value without a name as hex.
std::string EfiStatusName(EFI_STATUS Status);

// The value of a status name, in any letter case; nothing for another word.
std::optional<EFI_STATUS> EfiStatusValue(const std::string &Name);

} // namespace vp
