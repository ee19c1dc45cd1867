// SPDX-License-Identifier: BSD-2-Clause-Patent
// A whole file as bytes: the firmware image, a BIOS, a ROM or a guest
// program the platform loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vp {

// Throws std::runtime_error "cannot read WHAT PATH" ("cannot read PATH"
// when What is empty) when the file does not open.
std::vector<uint8_t> ReadFileBytes(const std::string &Path, const std::string &What = "");

} // namespace vp
