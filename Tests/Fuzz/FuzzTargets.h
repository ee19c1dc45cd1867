// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fuzz targets, each a player of one kind of hostile input on a
// FuzzPlatform. A player begins the input itself (platform reset, module
// load), runs it, and leaves one line in Found per broken invariant. The
// libFuzzer entry (FuzzEntry.cpp) aborts on any; the corpus replay of the
// normal suite expects none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FuzzPlatform.h"
#include "HostileInvariants.h"

namespace fuzz {

using Player = void (*)(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found);

void PlayPorts(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found);
void PlayGuided(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found);
void PlaySwSmi(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found);
void PlayUsb(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found);
void PlayEhci(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found);
void PlaySetup(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found);

struct Target {
  const char *Name; // also the corpus folder, Tests/Fuzz/corpus/NAME
  Player Play;
};

// clang-format off
inline constexpr Target Targets[] = {
  {"ports", PlayPorts}, {"guided", PlayGuided}, {"swsmi", PlaySwSmi},
  {"usb", PlayUsb},     {"ehci", PlayEhci},     {"setup", PlaySetup},
};
// clang-format on

} // namespace fuzz
