// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/AcpiTableHeader.h"

#include <algorithm>
#include <cstring>

namespace vp::guest {

namespace {

void Put32(std::vector<uint8_t> &Out, size_t At, uint32_t Value)
{
  for (unsigned Index = 0; Index < 4; ++Index)
    Out[At + Index] = static_cast<uint8_t>(Value >> (8 * Index));
}

} // namespace

std::vector<uint8_t> AcpiTable(const char *Signature, uint8_t Revision, const std::vector<uint8_t> &Body)
{
  // Sized once: the header, then the body copied behind it.
  std::vector<uint8_t> Table(AcpiHeaderSize + Body.size(), 0);
  std::memcpy(&Table[0], Signature, 4);
  Put32(Table, 4, static_cast<uint32_t>(AcpiHeaderSize + Body.size()));
  Table[8] = Revision;
  std::memcpy(&Table[10], "USBSMM", 6);   // OEM id
  std::memcpy(&Table[16], "GUEST   ", 8); // OEM table id
  Put32(Table, 24, 1);                    // OEM revision
  std::memcpy(&Table[28], "USBS", 4);     // creator id
  Put32(Table, 32, 1);                    // creator revision
  std::copy(Body.begin(), Body.end(), Table.begin() + AcpiHeaderSize);
  return Table;
}

} // namespace vp::guest
