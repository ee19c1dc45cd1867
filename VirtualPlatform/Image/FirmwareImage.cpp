// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Image/FirmwareImage.h"

#include <sys/mman.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

std::vector<uint8_t> ReadFile(const std::string &Path)
{
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    throw std::runtime_error("cannot read the image " + Path);
  }
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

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

// The image's accesses, as the hosted seam would have made them.
class FirmwareImage::PlatformBus : public HardwareBus {
public:
  explicit PlatformBus(VirtualPlatform &Platform) : Platform(Platform) {}
  uint32_t PortRead(uint16_t Port, unsigned Width) override { return Platform.IoRead(Port, Width); }
  void PortWrite(uint16_t Port, unsigned Width, uint32_t Value) override { Platform.IoWrite(Port, Width, Value); }
  bool ClaimsMemory(uint64_t Address, unsigned Width) const override
  {
    return PhysicalAddressSpace::Emulated(Address, Width);
  }
  uint32_t MemoryRead(uint64_t Address, unsigned Width) override { return Platform.MmioRead(Address, Width); }
  void MemoryWrite(uint64_t Address, unsigned Width, uint32_t Value) override
  {
    Platform.MmioWrite(Address, Width, Value);
  }

private:
  VirtualPlatform &Platform;
};

FirmwareImage::FirmwareImage(const std::string &Path, VirtualPlatform &Platform)
  : File(Path), Bytes(ReadFile(Path))
{
  try {
    Layout = ParsePeImage(Bytes);
  } catch (const PeFormatError &Error) {
    throw PeFormatError(Path + ": " + Error.what());
  }
  Map = MapFile::Read(MapPathOf(Path));
  // Record turns map addresses into offsets from this base, so a map with another base would point
  // at the wrong bytes.
  if (Map.PreferredBase() != Layout.PreferredBase) {
    throw std::runtime_error(MapPathOf(Path) + " belongs to another image (its base differs from " + Path + "'s)");
  }
  // Equality is refused too: ResetPool gives the pool what is left after the image, and that must
  // not be zero or wrap below it.
  if (PageAligned(Layout.SizeOfImage) >= PhysicalAddressSpace::Smram.Size) {
    throw std::runtime_error(Path + ": the image does not fit the platform's SMRAM");
  }
  // Throwing here leaves the live image's gActive alone, because a constructor that throws does
  // not run its own destructor.
  if (gActive != nullptr) {
    throw std::logic_error("only one image may be loaded at a time");
  }
  Space = std::make_unique<PhysicalAddressSpace>();
  Bus = std::make_unique<PlatformBus>(Platform);
  // Emulation keeps a reference to *Bus, so Bus is made first; the members' declaration order also
  // destroys it later.
  Emulation = std::make_unique<FaultEmulation>(*Bus, LoadAddress, Layout.SizeOfImage,
                                               std::filesystem::path(Path).filename().string());
  ResetPool();
  gActive = this;
  Load();
}

// Replaces the heap object itself, so a reference taken earlier from Pool() must not be used after
// this call.
void FirmwareImage::ResetPool()
{
  const uint64_t Span = PageAligned(Layout.SizeOfImage);
  Heap = std::make_unique<SmramHeap>(LoadAddress + Span, PhysicalAddressSpace::Smram.Size - Span);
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
