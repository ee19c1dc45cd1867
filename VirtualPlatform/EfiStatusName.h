// EFI status values by their names, for logs and scenario output.
#pragma once

#include <string>

#include "Uefi/UefiBaseType.h"

namespace vp {

// "EFI_SUCCESS", "EFI_UNSUPPORTED", ...; a value without a name as hex.
std::string EfiStatusName(EFI_STATUS Status);

} // namespace vp
