// SPDX-License-Identifier: BSD-2-Clause-Patent
// Caution: outside input. The map file comes from the command line next to
// the image; a line that is not a symbol line is skipped.
#include "Image/MapFile.h"

#include "HexText.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vp::image {

namespace {

// Takes bare hex digits of either case, with no 0x prefix or sign. The limit of 16 digits keeps
// the result within 64 bits. Value is meaningful only on true: a bad digit further in leaves it
// partly built.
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
bool ReadSectionOffset(const std::string &Text, uint64_t &Section, uint64_t &Offset)
{
  const size_t Colon = Text.find(':');
  return Colon != std::string::npos && HexNumber(Text.substr(0, Colon), Section) && HexNumber(Text.substr(Colon + 1), Offset);
}

} // namespace

// Parse knows no path, so its error is caught and thrown again with the path in front.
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

// Takes each line by the first form it fits: base address, entry point, then symbol or section
// contribution. Each branch ends the line's handling, so a label line is never read as a symbol.
MapFile MapFile::Parse(const std::string &Text)
{
  MapFile Map;
  bool HaveBase = false;
  std::istringstream Lines(Text);
  std::string Line;
  const std::string BaseLabel = "Preferred load address is ";
  const std::string EntryLabel = "entry point at ";
  while (std::getline(Lines, Line)) {
    const size_t Label = Line.find(BaseLabel);
    if (Label != std::string::npos) {
      std::istringstream Rest(Line.substr(Label + BaseLabel.size()));
      std::string Number;
      Rest >> Number;
      // A label followed by an unreadable number counts as no base, and the check after the loop
      // then throws.
      HaveBase = HexNumber(Number, Map.Base);
      continue;
    }
    // " entry point at         0001:00004790"
    SectionOffset Place = {};
    if (const size_t At = Line.find(EntryLabel); At != std::string::npos) {
      std::istringstream Rest(Line.substr(At + EntryLabel.size()));
      std::string Where;
      if (Rest >> Where && ReadSectionOffset(Where, Place.Section, Place.Offset)) {
        Map.Entry = Place;
      }
      continue;
    }
    // " 0002:00000008       CellPointer      0000000140002008     p.obj"
    // " 0001:00000000 00004b64H .text                   CODE"
    std::istringstream Words(Line);
    std::string Where;
    std::string Second;
    std::string Third;
    uint64_t Value;
    if (!(Words >> Where >> Second >> Third) || !ReadSectionOffset(Where, Place.Section, Place.Offset)) {
      continue;
    }
    // The exact length of 16 digits tells an address from a shorter word that happens to be hex.
    // The first entry wins throughout: a repeated name keeps its first address and section, and a
    // shared address keeps its first name.
    if (HexNumber(Third, Value) && Third.size() == 16) {
      Map.ByName.emplace(Second, Value);
      Map.ByAddress.emplace(Value, Second);
      Map.SectionOf.emplace(Second, Place.Section);
    } else if (Second.size() > 1 && Second.back() == 'H' && HexNumber(Second.substr(0, Second.size() - 1), Value)) {
      uint64_t &End = Map.SectionEnds[Place.Section];
      End = std::max(End, Place.Offset + Value);
      // Matching the prefix also takes in grouped names such as .data$x.
      if (Third.rfind(".data", 0) == 0 || Third.rfind(".bss", 0) == 0) {
        Map.Writable.insert(Place.Section);
      }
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
    // The map is sorted, so lower_bound lands on the first name starting with "?Name@@" if there
    // is one; the prefix test rejects a mere neighbour.
    Found = ByName.lower_bound("?" + Name + "@@");
    if (Found == ByName.end() || Found->first.rfind("?" + Name + "@@", 0) != 0) {
      return std::nullopt;
    }
  }
  // The first test must come before the subtraction, which would wrap. With base 0x140000000,
  // address 0x140002008 gives RVA 0x2008.
  if (Found->second < Base || Found->second - Base > 0xFFFFFFFFULL) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(Found->second - Base);
}

std::vector<std::string> MapFile::Variables() const
{
  std::vector<std::string> Names;
  for (const auto &[Decorated, Section] : SectionOf) {
    if (Writable.count(Section) == 0) {
      continue;
    }
    const bool Cxx = Decorated.size() > 1 && Decorated[0] == '?';
    // "?Count@@3HA" becomes "Count". Different decorated names can shorten to the same text, so
    // the list may hold duplicates.
    Names.push_back(Cxx ? Decorated.substr(1, Decorated.find('@') - 1) : Decorated);
  }
  return Names;
}

std::optional<MapFile::Place> MapFile::SymbolAt(uint32_t Rva) const
{
  // upper_bound finds the first symbol past the address, so the one before it is at or below; at
  // begin() there is none to step back to.
  auto Above = ByAddress.upper_bound(Base + Rva);
  if (Above == ByAddress.begin()) {
    return std::nullopt;
  }
  const auto &[Address, Decorated] = *std::prev(Above);
  // A symbol below the base lies outside the image and must not name code in it.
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

std::string MapFile::Disagreement(const PeLayout &Layout) const
{
  if (Base != Layout.PreferredBase) {
    return "its base is " + HexText(Base) + ", the image's " + HexText(Layout.PreferredBase);
  }
  if (!Entry.has_value()) {
    return "it names no entry point";
  }
  // Section 0 places by RVA, as the map written for an EDK II image does.
  const auto RvaOf = [&Layout](const SectionOffset &Place) -> std::optional<uint64_t> {
    if (Place.Section == 0) {
      return Place.Offset;
    }
    if (Place.Section > Layout.Sections.size()) {
      return std::nullopt;
    }
    return Layout.Sections[Place.Section - 1].Rva + Place.Offset;
  };
  const std::optional<uint64_t> EntryRva = RvaOf(*Entry);
  // An empty EntryRva compares unequal to any value, so an entry in a section the image lacks is
  // reported here too.
  if (EntryRva != Layout.EntryRva) {
    return "its entry point is " + (EntryRva ? "at RVA " + HexText(*EntryRva) : "outside the image's sections") +
           ", the image's at RVA " + HexText(Layout.EntryRva);
  }
  for (const auto &[Section, End] : SectionEnds) {
    if (Section == 0 || Section > Layout.Sections.size()) {
      return "it lists section " + std::to_string(Section) + ", which the image does not have";
    }
    const PeSection &Image = Layout.Sections[Section - 1];
    // Only overfilling is a mismatch; a section filled less than the image's size passes.
    if (End > Image.Size) {
      return "it fills " + HexText(End) + " bytes of " + Image.Name + ", the image's holds " + HexText(Image.Size);
    }
  }
  return "";
}

} // namespace vp::image
