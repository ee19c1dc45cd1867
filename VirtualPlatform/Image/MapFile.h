// SPDX-License-Identifier: BSD-2-Clause-Patent
// The linker's map file of an image (the lld-link /MAP listing): the public
// and static symbols with their addresses at the preferred base, so that the
// platform can find the module's state records in the loaded image, and the
// image's entry point and sections, so that a map is known to be the image's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Image/PeImage.h"

namespace vp::image {

class MapFile {
public:
  // Throws std::runtime_error when the file cannot be read or lists no
  // preferred load address.
  static MapFile Read(const std::string &Path);
  static MapFile Parse(const std::string &Text);

  // The RVA of a C or C++ variable by its source name (a C++ name is found
  // by its decorated form's leading "?Name@@").
  std::optional<uint32_t> Rva(const std::string &Name) const;
  // The symbol at or next below Rva and how far Rva lies past it, by its
  // source name (a decorated C++ name by the part before its "@@"), to name
  // an address in the code.
  struct Place {
    std::string Name;
    uint32_t Offset;
  };
  std::optional<Place> SymbolAt(uint32_t Rva) const;
  // The source names of the variables the map places in the sections that
  // hold .data or .bss (a decorated C++ name by its part before the first
  // "@", so a variable in an unnamed namespace by its own name too).
  std::vector<std::string> Variables() const;
  uint64_t PreferredBase() const { return Base; }
  size_t Symbols() const { return ByName.size(); }
  // Why the map cannot be the one the linker wrote for the image of Layout
  // (its base, its entry point, or a section it fills further than the
  // image's), or "" when it can: a debug build's map beside a release
  // image names the wrong code and records.
  std::string Disagreement(const PeLayout &Layout) const;

private:
  struct SectionOffset {
    uint64_t Section; // from 1, in the image's order
    uint64_t Offset;
  };
  uint64_t Base = 0;
  std::optional<SectionOffset> Entry;
  std::map<uint64_t, uint64_t> SectionEnds;  // section -> the end of its last contribution
  std::map<std::string, uint64_t> ByName;    // decorated name -> address at the preferred base
  std::map<uint64_t, std::string> ByAddress; // the same, the other way round
  std::map<std::string, uint64_t> SectionOf; // decorated name -> its section
  std::set<uint64_t> Writable;               // sections holding .data or .bss
};

} // namespace vp::image
