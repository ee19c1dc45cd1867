// SPDX-License-Identifier: BSD-2-Clause-Patent
// Caution: outside input. ParsePeImage reads a file given on the command
// line; every offset, size and RVA in it is checked before use.
#include "Image/PeImage.h"

#include "HexText.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vp::image {

namespace {

// Turns the bytes of a PE32+ x86-64 file into a checked layout, copies the image to its load
// address and sets the page protections. ParsePeImage produces the PeLayout that PlacePeImage and
// ProtectPeImage work from. Placement needs the very file bytes the layout was made from, because
// it copies with offsets and sizes that were checked only during parsing. Protection comes last,
// since it takes write access away from code pages that placement still has to fill and patch.
constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr unsigned RelocationDirectory = 5;
constexpr uint16_t RelocationAbsolute = 0;
constexpr uint16_t RelocationDir64 = 10;

[[noreturn]] void Refuse(const std::string &Why)
{
  throw PeFormatError(Why);
}

// Little-endian fields of the file, each read only after its bounds check.
class Reader {
public:
  explicit Reader(const std::vector<uint8_t> &File) : File(File) {}
  // Subtracting after the first comparison keeps the test from wrapping, which Offset + Length
  // could do. With a 100-byte file, offset 96 and length 8 fail because 8 > 4.
  bool Has(uint64_t Offset, uint64_t Length) const { return Offset <= File.size() && Length <= File.size() - Offset; }
  // Builds the value from the lowest byte up, so neither the host's byte order nor the field's
  // alignment matters: bytes 0B 02 give 0x20B. Width may be at most 8.
  uint64_t Get(uint64_t Offset, unsigned Width, const char *What) const
  {
    if (!Has(Offset, Width)) {
      Refuse(std::string(What) + " lies outside the file (offset " + HexText(Offset) + ")");
    }
    uint64_t Value = 0;
    for (unsigned i = 0; i < Width; ++i) {
      Value |= static_cast<uint64_t>(File[Offset + i]) << (8 * i);
    }
    return Value;
  }
  uint16_t U16(uint64_t Offset, const char *What) const { return static_cast<uint16_t>(Get(Offset, 2, What)); }
  uint32_t U32(uint64_t Offset, const char *What) const { return static_cast<uint32_t>(Get(Offset, 4, What)); }
  uint64_t U64(uint64_t Offset, const char *What) const { return Get(Offset, 8, What); }

private:
  // Held by reference, so the file's vector must outlive the Reader.
  const std::vector<uint8_t> &File;
};

// Reads Count headers of 40 bytes each, starting at At, and throws on the first bad one. Its two
// range checks are what later keep PlacePeImage's copies inside the file and the destination.
std::vector<PeSection> ReadSections(const Reader &In, uint64_t At, unsigned Count, uint32_t SizeOfImage)
{
  std::vector<PeSection> Sections;
  for (unsigned i = 0; i < Count; ++i, At += 40) {
    if (!In.Has(At, 40)) {
      Refuse("section header " + std::to_string(i) + " lies outside the file");
    }
    // The ninth byte stays zero, so a name that fills all eight bytes is still terminated.
    char Name[9] = {};
    for (unsigned c = 0; c < 8; ++c) {
      Name[c] = static_cast<char>(In.Get(At + c, 1, "section name"));
    }
    PeSection Section;
    const uint32_t VirtualSize = In.U32(At + 8, "section size");
    Section.Name = Name;
    Section.Rva = In.U32(At + 12, "section address");
    Section.FileSize = In.U32(At + 16, "section raw size");
    Section.FileOffset = In.U32(At + 20, "section raw offset");
    Section.Characteristics = In.U32(At + 36, "section characteristics");
    // A header with no memory size falls back to the raw size, so the section still spans its
    // stored bytes.
    Section.Size = VirtualSize != 0 ? VirtualSize : Section.FileSize;
    const std::string Which = "section " + std::string(Name);
    // A section without raw data may carry any file offset, as nothing is read from it.
    if (Section.FileSize != 0 && !In.Has(Section.FileOffset, Section.FileSize)) {
      Refuse(Which + " lies outside the file (raw data " + HexText(Section.FileOffset) + "+" + HexText(Section.FileSize) + ")");
    }
    // The sum is made in 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and pass.
    if (static_cast<uint64_t>(Section.Rva) + Section.Size > SizeOfImage) {
      Refuse(Which + " lies outside the image (" + HexText(Section.Rva) + "+" + HexText(Section.Size) + " beyond " +
             HexText(SizeOfImage) + ")");
    }
    Sections.push_back(Section);
  }
  return Sections;
}

// The file offset that holds Length bytes at Rva, if a section's raw data does.
bool FileOffsetOf(const std::vector<PeSection> &Sections, uint32_t Rva, uint32_t Length, uint64_t &Offset)
{
  for (const PeSection &Section : Sections) {
    const uint64_t Start = Section.Rva;
    // Only the smaller size counts: memory past the raw data has no bytes in the file, and raw
    // data past the memory size is not placed.
    const uint64_t Stored = Section.FileSize < Section.Size ? Section.FileSize : Section.Size;
    if (Rva >= Start && static_cast<uint64_t>(Rva) + Length <= Start + Stored) {
      // For a section at RVA 0x5000 stored at offset 0x3000, RVA 0x5010 gives offset 0x3010.
      Offset = Section.FileOffset + (Rva - Start);
      return true;
    }
  }
  return false;
}

// The one walk over the relocation blocks, for the checks and for the load:
// each block lies in the directory, each fixup is a 64-bit one inside the
// image, and Fix gets the RVA of every fixup that passed. On a layout
// ParsePeImage made from the same file nothing is refused.
template <typename FixFunction>
void ForEachFixup(const Reader &In, const PeLayout &Layout, FixFunction &&Fix)
{
  const uint64_t Directory = Layout.RelocationFileOffset;
  // Fewer than 8 bytes left cannot hold a block header, so such a tail ends the walk unread.
  for (uint64_t Block = 0; Block + 8 <= Layout.RelocationSize;) {
    const uint32_t Page = In.U32(Directory + Block, "relocation block");
    const uint32_t BlockSize = In.U32(Directory + Block + 4, "relocation block");
    // The minimum of 8 makes the walk advance, where a size of 0 would repeat the same block
    // without end. An even size keeps the last two-byte entry whole. Block never exceeds the
    // directory size here, so the subtraction cannot wrap.
    if (BlockSize < 8 || BlockSize % 2 != 0 || BlockSize > Layout.RelocationSize - Block) {
      Refuse("relocation block at " + HexText(Layout.RelocationRva + Block) + " has a bad size " + HexText(BlockSize));
    }
    for (uint64_t Entry = 8; Entry < BlockSize; Entry += 2) {
      const uint16_t Fixup = In.U16(Directory + Block + Entry, "relocation entry");
      // The top four bits are the type, the low twelve the offset in the page: entry 0xA123 with
      // page 0x3000 is type 10 at RVA 0x3123.
      const uint16_t Type = Fixup >> 12;
      const uint64_t Target = static_cast<uint64_t>(Page) + (Fixup & 0xFFF);
      // These entries are padding and are skipped before the range check, so their target does not
      // matter.
      if (Type == RelocationAbsolute) {
        continue;
      }
      if (Type != RelocationDir64) {
        Refuse("relocation of type " + std::to_string(Type) + " at " + HexText(Target) + " is not a 64-bit fixup");
      }
      if (Target + 8 > Layout.SizeOfImage) {
        Refuse("relocation at " + HexText(Target) + " lies outside the image (size " + HexText(Layout.SizeOfImage) + ")");
      }
      Fix(Target);
    }
    Block += BlockSize;
  }
}

// The relocation directory lies in the sections' data and its walk passes.
void CheckRelocations(const Reader &In, PeLayout &Layout)
{
  // Without a directory the image passes and is later placed with no address adjusted.
  if (Layout.RelocationSize == 0) {
    return;
  }
  if (!FileOffsetOf(Layout.Sections, Layout.RelocationRva, Layout.RelocationSize, Layout.RelocationFileOffset)) {
    Refuse("the relocation directory " + HexText(Layout.RelocationRva) + "+" + HexText(Layout.RelocationSize) +
           " lies outside the sections' data");
  }
  // The callback does nothing; the walk runs for its refusals, so a bad fixup is found before
  // placement writes anything.
  ForEachFixup(In, Layout, [](uint64_t) {});
}

} // namespace

PeLayout ParsePeImage(const std::vector<uint8_t> &File)
{
  const Reader In(File);
  // 0x40 bytes reach just past the four-byte field at 0x3C that is read next.
  if (!In.Has(0, 0x40) || File[0] != 'M' || File[1] != 'Z') {
    Refuse("not a PE image: no MZ signature");
  }
  const uint32_t Pe = In.U32(0x3C, "PE header offset");
  // 24 bytes are the 4-byte signature and the 20-byte file header, so the comparison stays inside
  // the file.
  if (!In.Has(Pe, 24) || std::memcmp(&File[Pe], "PE\0\0", 4) != 0) {
    Refuse("not a PE image: no PE signature at " + HexText(Pe));
  }
  const uint16_t Machine = In.U16(Pe + 4, "machine");
  if (Machine != MachineAmd64) {
    Refuse("machine " + HexText(Machine) + " is not x86-64 (0x8664)");
  }
  const uint16_t SectionCount = In.U16(Pe + 6, "section count");
  const uint16_t OptionalSize = In.U16(Pe + 20, "optional header size");
  const uint64_t Optional = Pe + 24;
  if (In.U16(Optional, "optional header") != Pe32PlusMagic) {
    Refuse("optional header is not PE32+ (magic " + HexText(In.U16(Optional, "optional header")) + ")");
  }
  // The fixed fields end at 112, right after the directory count at 108; the data directories
  // follow.
  if (OptionalSize < 112 || !In.Has(Optional, OptionalSize)) {
    Refuse("optional header of " + std::to_string(OptionalSize) + " bytes is cut short");
  }
  PeLayout Layout;
  Layout.EntryRva = In.U32(Optional + 16, "entry point");
  Layout.PreferredBase = In.U64(Optional + 24, "image base");
  Layout.SectionAlignment = In.U32(Optional + 32, "section alignment");
  Layout.SizeOfImage = In.U32(Optional + 56, "image size");
  Layout.SizeOfHeaders = In.U32(Optional + 60, "header size");
  const uint32_t DirectoryCount = In.U32(Optional + 108, "directory count");
  // Both limits matter because placement copies this many bytes out of the file and into the
  // image.
  if (Layout.SizeOfHeaders > File.size() || Layout.SizeOfHeaders > Layout.SizeOfImage) {
    Refuse("headers of " + HexText(Layout.SizeOfHeaders) + " bytes do not fit the file and the image");
  }
  // The count and the header size must both cover entry 5, which ends at 112 + 8 * 6 = 160.
  // Otherwise the relocation size stays 0.
  if (DirectoryCount > RelocationDirectory && OptionalSize >= 112 + 8 * (RelocationDirectory + 1)) {
    Layout.RelocationRva = In.U32(Optional + 112 + 8 * RelocationDirectory, "relocation directory");
    Layout.RelocationSize = In.U32(Optional + 112 + 8 * RelocationDirectory + 4, "relocation directory");
  }
  // The section table starts where the declared optional header size ends, not at a fixed offset.
  Layout.Sections = ReadSections(In, Optional + OptionalSize, SectionCount, Layout.SizeOfImage);
  bool EntryInCode = false;
  for (const PeSection &Section : Layout.Sections) {
    EntryInCode = EntryInCode || (Section.Code() && Layout.EntryRva >= Section.Rva &&
                                  Layout.EntryRva - Section.Rva < Section.Size);
  }
  if (!EntryInCode) {
    Refuse("entry point " + HexText(Layout.EntryRva) + " lies outside .text (no code section holds it)");
  }
  // Runs last because it needs the sections to find the directory and the image size to bound the
  // fixups.
  CheckRelocations(In, Layout);
  return Layout;
}

void PlacePeImage(const std::vector<uint8_t> &File, const PeLayout &Layout, uint8_t *Destination, uint64_t LoadAddress)
{
  const Reader In(File);
  // Clearing first leaves zeros in the gaps and in section memory beyond the raw data.
  std::memset(Destination, 0, Layout.SizeOfImage);
  std::memcpy(Destination, File.data(), Layout.SizeOfHeaders);
  for (const PeSection &Section : Layout.Sections) {
    std::memcpy(Destination + Section.Rva, File.data() + Section.FileOffset,
                Section.FileSize < Section.Size ? Section.FileSize : Section.Size);
  }
  // The fixups come from the file, so one that lands on the directory's own
  // copy in the image cannot change what the next one does.
  const uint64_t Delta = LoadAddress - Layout.PreferredBase;
  // Delta may wrap and still works: moving from 0x80000000 to 0x7E000000 turns a stored 0x80001000
  // into 0x7E001000.
  ForEachFixup(In, Layout, [Destination, Delta](uint64_t Rva) {
    uint64_t Value;
    // Copied through a local because a fixup need not be 8-byte aligned.
    std::memcpy(&Value, Destination + Rva, 8);
    Value += Delta;
    std::memcpy(Destination + Rva, &Value, 8);
  });
}

void ProtectPeImage(const PeLayout &Layout, uint8_t *Placed)
{
  const uint64_t Page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 0x1000-byte pages, 0x5001 becomes 0x6000.
  const uint64_t Span = (Layout.SizeOfImage + Page - 1) & ~(Page - 1);
  bool Aligned = reinterpret_cast<uint64_t>(Placed) % Page == 0;
  for (const PeSection &Section : Layout.Sections) {
    Aligned = Aligned && Section.Rva % Page == 0;
  }
  if (!Aligned) {
    // The start moves down to a page boundary, so one more page is needed to still cover the end.
    mprotect(Placed - reinterpret_cast<uint64_t>(Placed) % Page, Span + Page, PROT_READ | PROT_WRITE | PROT_EXEC);
    return;
  }
  // The whole span comes first, then the code sections; the other order would take execute access
  // away again.
  mprotect(Placed, Span, PROT_READ | PROT_WRITE);
  for (const PeSection &Section : Layout.Sections) {
    if (Section.Code()) {
      const uint64_t Length = (Section.Size + Page - 1) & ~(Page - 1);
      mprotect(Placed + Section.Rva, Length, PROT_READ | PROT_EXEC);
    }
  }
}

} // namespace vp::image
