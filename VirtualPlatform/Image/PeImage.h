// SPDX-License-Identifier: BSD-2-Clause-Patent
// A PE32+ image as the SMM core's loader places it: headers and sections
// copied to their RVAs at the load address, base relocations applied. The
// checks refuse a file the loader could not place faithfully, each with a
// message that names what is wrong; nothing is written before they pass.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vp::image {

class PeFormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct PeSection {
  std::string Name;
  uint32_t Rva;
  uint32_t Size; // bytes the section spans in memory
  uint32_t Characteristics;
  uint32_t FileOffset = 0; // raw data in the file
  uint32_t FileSize = 0;
  bool Code() const { return (Characteristics & 0x20000020u) != 0; } // CNT_CODE or MEM_EXECUTE
  bool Writable() const { return (Characteristics & 0x80000000u) != 0; }
};

// What the checks found; a load needs nothing else from the headers.
struct PeLayout {
  uint64_t PreferredBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t SectionAlignment = 0;
  uint32_t EntryRva = 0;
  uint32_t RelocationRva = 0;
  uint32_t RelocationSize = 0;
  uint64_t RelocationFileOffset = 0; // where the file holds the directory
  std::vector<PeSection> Sections;
};

// Checks File; throws PeFormatError naming the first fault.
PeLayout ParsePeImage(const std::vector<uint8_t> &File);

// Copies the image to Destination (Layout.SizeOfImage bytes, any contents)
// as if loaded at LoadAddress and applies its base relocations. Throws
// PeFormatError for a relocation that does not fit the image.
void PlacePeImage(const std::vector<uint8_t> &File, const PeLayout &Layout, uint8_t *Destination, uint64_t LoadAddress);

// Gives the placed image's pages their protections: code sections read and
// execute, the rest read and write. With sections not aligned to pages the
// whole image stays writable and executable, as firmware memory is.
void ProtectPeImage(const PeLayout &Layout, uint8_t *Placed);

} // namespace vp::image
