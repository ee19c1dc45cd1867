// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Image/FirmwareImage.h"

#include <sys/mman.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "FileBytes.h"
#include "Platform/Common/SmramRanges.h"
#include "VirtualPlatform.h"

namespace vp::image {

namespace {

// Places a firmware image in the platform's SMRAM and runs it natively. The constructor parses the
// file and its map, refuses a mismatched or oversized image, and only then builds the address
// space, bus, fault handler and pool before loading. While the image runs, its faulting accesses
// reach the platform through PlatformBus, and its state can be read by name through the map.
// gActive holds the one live image.
FirmwareImage *gActive = nullptr;
std::string gSelected;

using ImageEntryPoint = EFI_STATUS(EFIAPI *)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// A dot counts as an extension only after the last slash: "out/core.efi" gives "out/core.map", but
// "out.d/core" gives "out.d/core.map".
std::string MapPathOf(const std::string &Path)
{
  const size_t Dot = Path.rfind('.');
  const size_t Slash = Path.rfind('/');
  const bool HasExtension = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash);
  return (HasExtension ? Path.substr(0, Dot) : Path) + ".map";
}

uint64_t PageAligned(uint64_t Value)
{
  return (Value + 0xFFF) & ~0xFFFULL;
}

} // namespace

// The image's accesses, as the hosted seam would have made them. A load or
// store that faults at an address the processor can form (below its
// address width) is the platform's to decode: low memory and the device
// windows, which are reserved without access, but also a store into the
// read-only SMRAM that nothing allocates from, or an address where nothing
// is; the platform records the last two as stray accesses, drops such a
// store and reads all ones where nothing decodes, as the hosted build
// does. Only an address beyond the width is a wild pointer that stops the
// run.
class FirmwareImage::PlatformBus : public HardwareBus {
public:
  explicit PlatformBus(VirtualPlatform &Platform) : Platform(Platform) {}
  uint32_t PortRead(uint16_t Port, unsigned Width) override { return Platform.IoRead(Port, Width); }
  void PortWrite(uint16_t Port, unsigned Width, uint32_t Value) override { Platform.IoWrite(Port, Width, Value); }
  bool ClaimsMemory(uint64_t Address, unsigned Width) const override
  {
    const uint64_t Highest = SmramMaximumAddress(Platform.PhysicalAddressBits);
    return Address <= Highest && Width - 1 <= Highest - Address;
  }
  uint32_t MemoryRead(uint64_t Address, unsigned Width, uint64_t Rip) override
  {
    return Platform.ModuleMmio({.Address = Address, .Width = Width, .Write = false, .Caller = Rip});
  }
  void MemoryWrite(uint64_t Address, unsigned Width, uint32_t Value, uint64_t Rip) override
  {
    Platform.ModuleMmio({.Address = Address, .Width = Width, .Write = true, .Value = Value, .Caller = Rip});
  }

private:
  VirtualPlatform &Platform;
};

FirmwareImage::FirmwareImage(const std::string &Path, VirtualPlatform &Platform)
  : File(Path), Bytes(ReadFileBytes(Path, "the image"))
{
  try {
    Layout = ParsePeImage(Bytes);
  } catch (const PeFormatError &Error) {
    throw PeFormatError(Path + ": " + Error.what());
  }
  Map = MapFile::Read(MapPathOf(Path));
  if (const std::string Why = Map.Disagreement(Layout); !Why.empty()) {
    throw std::runtime_error(MapPathOf(Path) + " belongs to another image than " + Path + " (" + Why +
                             "): use the map that the image's own build wrote beside it");
  }
  if (PageAligned(Layout.SizeOfImage) >= PhysicalAddressSpace::ReservedSmram.Base - LoadAddress) {
    throw std::runtime_error(Path + ": the image does not fit the platform's SMRAM");
  }
  if (gActive != nullptr) {
    throw std::logic_error("only one image may be loaded at a time");
  }
  Space = std::make_unique<PhysicalAddressSpace>();
  Bus = std::make_unique<PlatformBus>(Platform);
  Emulation = std::make_unique<FaultEmulation>(*Bus, LoadAddress, Layout.SizeOfImage,
                                               std::filesystem::path(Path).filename().string());
  ResetPool();
  gActive = this;
  Load();
}

void FirmwareImage::ResetPool()
{
  const uint64_t Span = PageAligned(Layout.SizeOfImage);
  const uint64_t PoolEnd = PhysicalAddressSpace::ReservedSmram.Base;
  Heap = std::make_unique<SmramHeap>(LoadAddress + Span, PoolEnd - (LoadAddress + Span));
}

FirmwareImage::~FirmwareImage()
{
  gActive = nullptr;
}

void FirmwareImage::Load()
{
  uint8_t *At = PhysicalAddressSpace::At(LoadAddress);
  const uint64_t Span = PageAligned(Layout.SizeOfImage);
  // A previous load left the code pages without write access; copying over them would fault unless
  // this opens them first.
  mprotect(At, Span, PROT_READ | PROT_WRITE);
  PlacePeImage(Bytes, Layout, At, LoadAddress);
  ProtectPeImage(Layout, At);
}

EFI_STATUS FirmwareImage::Enter(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  const auto Entry = reinterpret_cast<ImageEntryPoint>(LoadAddress + Layout.EntryRva);
  return Entry(ImageHandle, SystemTable);
}

const void *FirmwareImage::Record(const std::string &Name, size_t Size) const
{
  const std::optional<uint32_t> Rva = Map.Rva(Name);
  if (!Rva.has_value()) {
    throw std::runtime_error("the image's map file lists no record " + Name);
  }
  // The sum is made in 64 bits, so an RVA near 4 GiB cannot wrap and pass.
  if (static_cast<uint64_t>(*Rva) + Size > Layout.SizeOfImage) {
    throw std::runtime_error("the record " + Name + " of the map file lies outside the image");
  }
  return PhysicalAddressSpace::At(LoadAddress + *Rva);
}

bool FirmwareImage::HoldsCode(uint64_t Address) const
{
  return Address >= LoadAddress && Address - LoadAddress < Layout.SizeOfImage;
}

std::string FirmwareImage::NameCode(uint64_t Address) const
{
  const auto Rva = static_cast<uint32_t>(Address - LoadAddress);
  char Text[64];
  std::snprintf(Text, sizeof Text, "+0x%x", Rva);
  std::string Name = std::filesystem::path(File).filename().string() + Text;
  if (const std::optional<MapFile::Place> Symbol = Map.SymbolAt(Rva)) {
    std::snprintf(Text, sizeof Text, "+0x%x", Symbol->Offset);
    Name += " (" + Symbol->Name + Text + ")";
  }
  return Name;
}

FirmwareImage *ActiveImage()
{
  return gActive;
}

void SelectImage(const std::string &Path)
{
  gSelected = Path;
}

const std::string &SelectedImage()
{
  return gSelected;
}

} // namespace vp::image
