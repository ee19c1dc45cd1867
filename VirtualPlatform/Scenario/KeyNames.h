// SPDX-License-Identifier: BSD-2-Clause-Patent
// The key names that `keys` accepts and the US-layout keys that `type`
// presses for each character: HID usages of the Keyboard/Keypad page and
// the modifier bits of a boot report's first byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vp::scenario {

struct KeyName {
  const char *Name;
  uint8_t Usage;    // 0 for a modifier
  uint8_t Modifier; // boot-report modifier bit, 0 for an ordinary key
};

const std::vector<KeyName> &KeyNames();
std::optional<KeyName> FindKey(const std::string &Name);

struct TypedKey {
  uint8_t Usage;
  bool Shift;
};

// The key (and shift) that types C on a US layout; nothing for a character
// no key makes.
std::optional<TypedKey> KeyForCharacter(char C);

} // namespace vp::scenario
