// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 36-byte header that every ACPI description table but the FACS starts
// with: signature, length, revision, checksum (left 0 here: the table
// loader sets it), the OEM's and the creator's names and revisions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vp::guest {

inline constexpr size_t AcpiHeaderSize = 36;
inline constexpr size_t AcpiChecksumOffset = 9;

// The table: header, then Body.
std::vector<uint8_t> AcpiTable(const char *Signature, uint8_t Revision, const std::vector<uint8_t> &Body);

} // namespace vp::guest
