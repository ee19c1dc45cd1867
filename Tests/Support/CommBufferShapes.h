// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shapes of a communicate message that a GUIDed SMI handler must refuse
// without reading it: NULL, short, inside SMRAM, straddling an edge of
// SMRAM, beyond the processor's address width (where the hosted module's
// own memory lies), at addresses no buffer can have. Where the shape has
// bytes, they hold a message the handler would act on, so a handler that
// read them shows it; SMRAM holds the stop command, and what lies next to
// it is no memory of the process, so reading there faults.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "VirtualPlatform.h"

struct CommShape {
  std::string Name;
  void *Buffer;
  std::optional<UINTN> Size; // nullopt: CommBufferSize is NULL
};

// SmramMessage is process memory: beyond the address width for the
// platform, as the hosted module's records are.
inline std::vector<CommShape> BadCommShapes(vp::VirtualPlatform &Vp, uint64_t Message, uint64_t &SmramMessage)
{
  uint8_t *Ram = Vp.Ram();
  std::memcpy(Ram + 0x100, &Message, sizeof Message);
  SmramMessage = Message;
  auto *Smram = reinterpret_cast<uint8_t *>(Vp.SmramBase());
  return {
    {"NullBuffer", nullptr, 8},
    {"NullSize", Ram + 0x100, std::nullopt},
    {"SizeZero", Ram + 0x100, 0},
    {"SizeSeven", Ram + 0x100, 7},
    {"InsideSmram", Smram + 0x100, 8},
    {"BeyondTheAddressWidth", &SmramMessage, 8},
    {"StraddlesTheStartOfSmram", Smram - 4, 8},
    {"StraddlesTheEndOfSmram", Smram + vp::VirtualPlatform::SmramSize - 4, 8},
    {"HugeAddress", reinterpret_cast<void *>(0xFFFFFFFFFFFFFFF8ULL), 8},
    {"AddressZero", reinterpret_cast<void *>(0), 8},
  };
}
