// SPDX-License-Identifier: BSD-2-Clause-Patent
// Caution: outside input. The map file comes from the command line next to
// the image; a line that is not a symbol line is skipped.
#include "Image/MapFile.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vp::image {

namespace {

bool HexNumber(const std::string &Text, uint64_t &Value)
{
  if (Text.empty() || Text.size() > 16) {
    return false;
  }
  Value = 0;
  for (char C : Text) {
    // clang-format off
    const int Digit = (C >= '0' && C <= '9') ? C - '0' : (C >= 'a' && C <= 'f') ? C - 'a' + 10
                      : (C >= 'A' && C <= 'F') ? C - 'A' + 10 : -1;
    // clang-format on
    if (Digit < 0) {
      return false;
    }
    Value = Value * 16 + static_cast<uint64_t>(Digit);
  }
  return true;
}

// "SSSS:OOOOOOOO" section:offset.
bool SectionOffset(const std::string &Text)
{
  uint64_t Unused;
  const size_t Colon = Text.find(':');
  return Colon != std::string::npos && HexNumber(Text.substr(0, Colon), Unused) && HexNumber(Text.substr(Colon + 1), Unused);
}

} // namespace

MapFile MapFile::Read(const std::string &Path)
{
  std::ifstream In(Path);
  if (!In) {
    throw std::runtime_error("cannot read the map file " + Path);
  }
  std::stringstream Text;
  Text << In.rdbuf();
  try {
    return Parse(Text.str());
  } catch (const std::runtime_error &Error) {
    throw std::runtime_error(Path + ": " + Error.what());
  }
}

MapFile MapFile::Parse(const std::string &Text)
{
  MapFile Map;
  bool HaveBase = false;
  std::istringstream Lines(Text);
  std::string Line;
  const std::string BaseLabel = "Preferred load address is ";
  while (std::getline(Lines, Line)) {
    const size_t Label = Line.find(BaseLabel);
    if (Label != std::string::npos) {
      std::istringstream Rest(Line.substr(Label + BaseLabel.size()));
      std::string Number;
      Rest >> Number;
      HaveBase = HexNumber(Number, Map.Base);
      continue;
    }
    // " 0002:00000008       CellPointer      0000000140002008     p.obj"
    std::istringstream Words(Line);
    std::string Where;
    std::string Name;
    std::string Address;
    uint64_t Value;
    if (Words >> Where >> Name >> Address && SectionOffset(Where) && HexNumber(Address, Value) && Address.size() == 16) {
      Map.ByName.emplace(Name, Value);
      Map.ByAddress.emplace(Value, Name);
    }
  }
  if (!HaveBase) {
    throw std::runtime_error("not a linker map: no preferred load address");
  }
  return Map;
}

std::optional<uint32_t> MapFile::Rva(const std::string &Name) const
{
  auto Found = ByName.find(Name);
  if (Found == ByName.end()) {
    Found = ByName.lower_bound("?" + Name + "@@");
    if (Found == ByName.end() || Found->first.rfind("?" + Name + "@@", 0) != 0) {
      return std::nullopt;
    }
  }
  if (Found->second < Base || Found->second - Base > 0xFFFFFFFFULL) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(Found->second - Base);
}

std::optional<MapFile::Place> MapFile::SymbolAt(uint32_t Rva) const
{
  auto Above = ByAddress.upper_bound(Base + Rva);
  if (Above == ByAddress.begin()) {
    return std::nullopt;
  }
  const auto &[Address, Decorated] = *std::prev(Above);
  if (Address < Base) {
    return std::nullopt;
  }
  std::string Name = Decorated;
  const size_t End = Name.find("@@");
  if (Name.size() > 1 && Name[0] == '?' && End != std::string::npos) {
    Name = Name.substr(1, End - 1);
  }
  return Place{Name, static_cast<uint32_t>(Base + Rva - Address)};
}

} // namespace vp::image
