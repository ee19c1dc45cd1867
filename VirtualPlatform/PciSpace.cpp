// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PciSpace.h"

#include "AccessWidth.h"

namespace vp {

// Assembles the value little-endian. Bytes past the 4096th are skipped and stay zero: a two-byte
// read at 0xFFF returns the last byte in bits 0 to 7.
uint32_t ConfigBytes::Read(unsigned Register, unsigned Width) const
{
  uint32_t Value = 0;
  for (unsigned i = 0; i < Width && Register + i < sizeof(Bytes); ++i) {
    Value |= static_cast<uint32_t>(Bytes[Register + i]) << (8 * i);
  }
  return Value;
}

void ConfigBytes::Write(unsigned Register, unsigned Width, uint32_t Value)
{
  for (unsigned i = 0; i < Width && Register + i < sizeof(Bytes); ++i) {
    Bytes[Register + i] = static_cast<uint8_t>(Value >> (8 * i));
  }
}

uint32_t PciSpace::Read(uint64_t Address, unsigned Width)
{
  // The low 12 bits are the register, the rest is the key Attach stored: 0xF8094 finds the
  // function at 0xF8000, register 0x94.
  auto It = Functions.find(Address & ~0xFFFULL);
  if (It == Functions.end()) {
    return AllOnes(Width); // no device: all ones
  }
  return It->second->ReadConfig(static_cast<unsigned>(Address & 0xFFF), Width);
}

void PciSpace::Write(uint64_t Address, unsigned Width, uint32_t Value)
{
  auto It = Functions.find(Address & ~0xFFFULL);
  // With no function attached the write is dropped.
  if (It != Functions.end()) {
    It->second->WriteConfig(static_cast<unsigned>(Address & 0xFFF), Width, Value);
  }
}

} // namespace vp
