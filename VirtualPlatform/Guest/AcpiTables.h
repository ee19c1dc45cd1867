// SPDX-License-Identifier: BSD-2-Clause-Patent
// The guest's ACPI tables as the firmware configuration device hands them:
// two blobs and the script that places and links them. The script's
// commands (128 bytes each, little-endian) ALLOCATE a blob in the BIOS's
// high memory or its F segment, ADD_POINTER (add a blob's address to a
// field that holds an offset into it) and ADD_CHECKSUM (make a byte range
// sum to zero). The tables blob holds FACS, DSDT, FADT and RSDT; the RSDP
// blob the ACPI 1.0 root pointer. Checksums and addresses are 0 and
// offsets until the script has run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Guest/FwCfg.h"

namespace vp::guest {

inline constexpr const char *AcpiLoaderFile = "etc/table-loader";
inline constexpr const char *AcpiRsdpFile = "etc/acpi/rsdp";
inline constexpr const char *AcpiTablesFile = "etc/acpi/tables";

enum class LoaderCommand : uint32_t {
  Allocate = 1,
  AddPointer = 2,
  AddChecksum = 3,
};

enum class LoaderZone : uint8_t {
  High = 1,
  FSegment = 2,
};

inline constexpr size_t LoaderEntrySize = 128;
inline constexpr size_t LoaderFileNameSize = FwCfg::FileNameSize; // the device's own file-name field

struct AcpiBlobs {
  std::vector<uint8_t> Loader;
  std::vector<uint8_t> Rsdp;
  std::vector<uint8_t> Tables;
};

// Where the FADT finds the PM registers in the PCH's PM I/O block.
inline constexpr uint16_t AcpiPm1EventOffset = 0x00;
inline constexpr uint16_t AcpiPm1ControlOffset = 0x04;
inline constexpr uint16_t AcpiPmTimerOffset = 0x08;
inline constexpr uint16_t AcpiGpe0Offset = 0x20;
inline constexpr uint8_t AcpiGpe0Length = 0x10;

// The tables with the DSDT given (its checksum byte is the loader's) and
// the PM I/O block at PmBase.
AcpiBlobs BuildAcpiTables(const std::vector<uint8_t> &Dsdt, uint16_t PmBase);

} // namespace vp::guest
