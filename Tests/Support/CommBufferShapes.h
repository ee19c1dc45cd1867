// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shapes of a communicate message that a GUIDed SMI handler must refuse
// without reading it: NULL, short, inside SMRAM, straddling an edge of the
// normal-RAM arena, at addresses no buffer can have. Where the shape has
// bytes, they hold a message the handler would act on, so a handler that
// read them shows it.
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

// SmramMessage is caller memory outside the normal-RAM arena: SMRAM for the
// platform.
inline std::vector<CommShape> BadCommShapes(vp::VirtualPlatform &Vp, uint64_t Message, uint64_t &SmramMessage)
{
  uint8_t *Ram = Vp.Ram();
  const uint64_t End = vp::VirtualPlatform::NormalRamSize;
  std::memcpy(Ram + 0x100, &Message, sizeof Message);
  std::memcpy(Ram + End - 4, &Message, 4);                        // the first half of a message at the very end
  std::memcpy(Ram, reinterpret_cast<uint8_t *>(&Message) + 4, 4); // the second half at the very start
  SmramMessage = Message;
  return {
    {"NullBuffer", nullptr, 8},
    {"NullSize", Ram + 0x100, std::nullopt},
    {"SizeZero", Ram + 0x100, 0},
    {"SizeSeven", Ram + 0x100, 7},
    {"InsideSmram", &SmramMessage, 8},
    {"StraddlesTheEndOfRam", Ram + End - 4, 8},
    {"StraddlesTheStartOfRam", Ram - 4, 8},
    {"HugeAddress", reinterpret_cast<void *>(0xFFFFFFFFFFFFFFF8ULL), 8},
    {"AddressZero", reinterpret_cast<void *>(0), 8},
  };
}
