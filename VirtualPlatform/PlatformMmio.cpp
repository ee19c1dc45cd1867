// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's memory-mapped decode (VirtualPlatform.h, MmioRead), and
// the module's accesses through it with the stray ones recorded.
#include <cstdio>
#include <cstring>

#include "AccessWidth.h"
#include "Image/FirmwareImage.h"
#include "ProcessCodeName.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// Any byte of [Address, Address + Width) in [Base, Base + Size).
bool Overlaps(uint64_t Address, unsigned Width, uint64_t Base, uint64_t Size)
{
  return Width != 0 && (Address >= Base ? Address - Base < Size : Base - Address < Width);
}

bool Within(uint64_t Address, unsigned Width, uint64_t Base, uint64_t Size)
{
  return Address >= Base && Address - Base < Size && Width <= Size - (Address - Base);
}

uint8_t *Bytes(uint64_t Address)
{
  return reinterpret_cast<uint8_t *>(Address);
}

} // namespace

bool VirtualPlatform::InNormalRam(uint64_t Address, unsigned Width) const
{
  return Overlaps(Address, Width, NormalRamBase, NormalRamSize);
}

bool VirtualPlatform::InSmram(uint64_t Address, unsigned Width) const
{
  return Overlaps(Address, Width, TsegBase, SmramEnd() - TsegBase);
}

uint32_t VirtualPlatform::MmioRead(uint64_t Address, unsigned Width)
{
  if (Address + Width <= LowMemorySize) {
    uint32_t Value = 0;
    for (unsigned i = 0; i < Width; ++i) {
      Value |= static_cast<uint32_t>(LowMemory[Address + i]) << (8 * i);
    }
    return Value;
  }
  if (InPciWindow(Address)) {
    return Pci.Read(Address - PciSpace::WindowBase, Width);
  }
  if (InRcba(Address)) {
    return Pch.ReadRcba(static_cast<uint32_t>(Address - Pch.Rcba()), Width);
  }
  if (InNormalRam(Address, Width) || InSmram(Address, Width)) {
    return MemoryRead(Address, Width);
  }
  for (const MmioRegion &Region : MmioRegions) {
    if (Address >= Region.Base && Address - Region.Base < Region.Size) {
      return Region.Read(Address - Region.Base, Width);
    }
  }
  return DevicesRead(Address, Width);
}

void VirtualPlatform::MmioWrite(uint64_t Address, unsigned Width, uint32_t Value)
{
  if (Address + Width <= LowMemorySize) {
    for (unsigned i = 0; i < Width; ++i) {
      LowMemory[Address + i] = static_cast<uint8_t>(Value >> (8 * i));
    }
    MarkLowMemory(Address, Width);
    return;
  }
  if (InPciWindow(Address)) {
    Pci.Write(Address - PciSpace::WindowBase, Width, Value);
    return;
  }
  if (InRcba(Address)) {
    Pch.WriteRcba(static_cast<uint32_t>(Address - Pch.Rcba()), Width, Value);
    return;
  }
  if (MemoryWrite(Address, Width, Value)) {
    return;
  }
  for (const MmioRegion &Region : MmioRegions) {
    if (Address >= Region.Base && Address - Region.Base < Region.Size) {
      Region.Write(Address - Region.Base, Width, Value);
      return;
    }
  }
  DevicesWrite(Address, Width, Value);
}

// Normal RAM and SMRAM are process memory at their physical addresses. An
// access over the edge of either goes byte by byte, each byte where it
// lies.
uint32_t VirtualPlatform::MemoryRead(uint64_t Address, unsigned Width)
{
  if (Within(Address, Width, NormalRamBase, NormalRamSize) || Within(Address, Width, TsegBase, SmramEnd() - TsegBase)) {
    uint32_t Value = 0;
    std::memcpy(&Value, Bytes(Address), Width);
    return Value;
  }
  uint32_t Value = 0;
  for (unsigned i = 0; i < Width; ++i) {
    Value |= MmioRead(Address + i, 1) << (8 * i);
  }
  return Value;
}

// False when no byte lies in either.
bool VirtualPlatform::MemoryWrite(uint64_t Address, unsigned Width, uint32_t Value)
{
  if (Within(Address, Width, NormalRamBase, NormalRamSize)) {
    std::memcpy(Bytes(Address), &Value, Width);
    return true;
  }
  if (Within(Address, Width, TsegBase, SmramEnd() - TsegBase)) {
    return true; // read-only: the write would fault, and is dropped
  }
  if (!InNormalRam(Address, Width) && !InSmram(Address, Width)) {
    return false;
  }
  for (unsigned i = 0; i < Width; ++i) {
    MmioWrite(Address + i, 1, (Value >> (8 * i)) & 0xFF);
  }
  return true;
}

// Every device that decodes the address drives the bus: a read gives the
// AND of what they drive (nothing at all reads all ones).
uint32_t VirtualPlatform::DevicesRead(uint64_t Address, unsigned Width)
{
  uint32_t Value = AllOnes(Width);
  for (MmioDevice *Device : MmioDevices) {
    if (Device->Decodes(Address)) {
      Value &= Device->ReadMmio(Address, Width);
    }
  }
  return Value;
}

// The write reaches every device that decodes the address, decided before
// the first one takes it.
void VirtualPlatform::DevicesWrite(uint64_t Address, unsigned Width, uint32_t Value)
{
  std::vector<MmioDevice *> Takers;
  for (MmioDevice *Device : MmioDevices) {
    if (Device->Decodes(Address)) {
      Takers.push_back(Device);
    }
  }
  for (MmioDevice *Device : Takers) {
    Device->WriteMmio(Address, Width, Value);
  }
}

bool VirtualPlatform::Decodes(uint64_t Address, unsigned Width) const
{
  if (Address + Width <= LowMemorySize || InPciWindow(Address) || InRcba(Address) || InNormalRam(Address, Width) ||
      InSmram(Address, Width)) {
    return true;
  }
  for (const MmioRegion &Region : MmioRegions) {
    if (Address >= Region.Base && Address - Region.Base < Region.Size) {
      return true;
    }
  }
  for (const MmioDevice *Device : MmioDevices) {
    if (Device->Decodes(Address)) {
      return true;
    }
  }
  return false;
}

uint32_t VirtualPlatform::ModuleMmio(const ModuleAccess &Access)
{
  const bool Smram = InSmram(Access.Address, Access.Width);
  if (Smram || !Decodes(Access.Address, Access.Width)) {
    Strays.push_back({Access.Address, Access.Width, Access.Write, Smram, NameCaller(Access.Caller)});
  }
  if (Access.Write) {
    MmioWrite(Access.Address, Access.Width, Access.Value);
    return 0;
  }
  return MmioRead(Access.Address, Access.Width);
}

std::string VirtualPlatform::NameCaller(uint64_t Caller) const
{
  if (Firmware && Firmware->HoldsCode(Caller)) {
    return Firmware->NameCode(Caller);
  }
  return ProcessCodeName(Caller);
}

std::string DescribeStrayAccess(const StrayAccess &Stray)
{
  char Text[96];
  std::snprintf(Text, sizeof Text, "stray MMIO %s of %u byte%s at 0x%llx (%s) by ", Stray.Write ? "write" : "read",
                Stray.Width, Stray.Width == 1 ? "" : "s", static_cast<unsigned long long>(Stray.Address),
                Stray.InSmram ? "in SMRAM" : "nothing decodes it");
  return Text + Stray.Caller;
}

} // namespace vp
