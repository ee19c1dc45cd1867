// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/KeyNames.h"

#include "Scenario/ScenarioLine.h"

namespace vp::scenario {

namespace {

// Translates key names and typed characters into HID usages and modifier bits. Names go through a
// list built once by BuildNames and searched by FindKey; characters go through KeyForCharacter,
// which computes letters and looks the rest up in kSymbols. The two paths share no data, so a
// changed usage has to be changed in both.
std::vector<KeyName> BuildNames()
{
  // clang-format off
  std::vector<KeyName> Names = {
    {"lctrl", 0, 0x01}, {"lshift", 0, 0x02}, {"lalt", 0, 0x04}, {"lgui", 0, 0x08},
    {"rctrl", 0, 0x10}, {"rshift", 0, 0x20}, {"ralt", 0, 0x40}, {"rgui", 0, 0x80},
  };
  // clang-format on
  static const char *const Letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                        "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  // Letter usages are consecutive, from 0x04 for "a" to 0x1D for "z". The bound must equal the
  // length of Letters.
  for (uint8_t i = 0; i < 26; ++i) {
    Names.push_back({Letters[i], static_cast<uint8_t>(0x04 + i), 0});
  }
  static const char *const Digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  // Zero stands last in Digits because its usage follows that of nine: "1" is 0x1E, "9" is 0x26
  // and "0" is 0x27.
  for (uint8_t i = 0; i < 10; ++i) {
    Names.push_back({Digits[i], static_cast<uint8_t>(0x1E + i), 0});
  }
  // clang-format off
  const KeyName Others[] = {
    {"enter", 0x28, 0}, {"esc", 0x29, 0}, {"backspace", 0x2A, 0}, {"tab", 0x2B, 0}, {"space", 0x2C, 0},
    {"minus", 0x2D, 0}, {"equal", 0x2E, 0}, {"lbracket", 0x2F, 0}, {"rbracket", 0x30, 0},
    {"backslash", 0x31, 0}, {"nonus-hash", 0x32, 0}, {"semicolon", 0x33, 0}, {"quote", 0x34, 0},
    {"grave", 0x35, 0}, {"comma", 0x36, 0}, {"period", 0x37, 0}, {"slash", 0x38, 0}, {"capslock", 0x39, 0},
    {"f1", 0x3A, 0}, {"f2", 0x3B, 0}, {"f3", 0x3C, 0}, {"f4", 0x3D, 0}, {"f5", 0x3E, 0}, {"f6", 0x3F, 0},
    {"f7", 0x40, 0}, {"f8", 0x41, 0}, {"f9", 0x42, 0}, {"f10", 0x43, 0}, {"f11", 0x44, 0}, {"f12", 0x45, 0},
    {"printscreen", 0x46, 0}, {"scrolllock", 0x47, 0}, {"pause", 0x48, 0}, {"insert", 0x49, 0},
    {"home", 0x4A, 0}, {"pageup", 0x4B, 0}, {"delete", 0x4C, 0}, {"end", 0x4D, 0}, {"pagedown", 0x4E, 0},
    {"right", 0x4F, 0}, {"left", 0x50, 0}, {"down", 0x51, 0}, {"up", 0x52, 0}, {"numlock", 0x53, 0},
    {"kp-slash", 0x54, 0}, {"kp-star", 0x55, 0}, {"kp-minus", 0x56, 0}, {"kp-plus", 0x57, 0},
    {"kp-enter", 0x58, 0}, {"kp-1", 0x59, 0}, {"kp-2", 0x5A, 0}, {"kp-3", 0x5B, 0}, {"kp-4", 0x5C, 0},
    {"kp-5", 0x5D, 0}, {"kp-6", 0x5E, 0}, {"kp-7", 0x5F, 0}, {"kp-8", 0x60, 0}, {"kp-9", 0x61, 0},
    {"kp-0", 0x62, 0}, {"kp-period", 0x63, 0}, {"nonus-backslash", 0x64, 0}, {"application", 0x65, 0},
  };
  // clang-format on
  Names.insert(Names.end(), std::begin(Others), std::end(Others));
  return Names;
}

// Characters other than letters and digits, unshifted then shifted, with
// the usage of the key that carries both.
struct SymbolKey {
  char Plain;
  // 0 where Shift makes no other character, as for space or tab.
  char Shifted;
  uint8_t Usage;
};

// clang-format off
constexpr SymbolKey kSymbols[] = {
  {'1', '!', 0x1E}, {'2', '@', 0x1F}, {'3', '#', 0x20}, {'4', '$', 0x21}, {'5', '%', 0x22},
  {'6', '^', 0x23}, {'7', '&', 0x24}, {'8', '*', 0x25}, {'9', '(', 0x26}, {'0', ')', 0x27},
  {'\n', 0, 0x28},  {'\t', 0, 0x2B},  {' ', 0, 0x2C},   {'-', '_', 0x2D}, {'=', '+', 0x2E},
  {'[', '{', 0x2F}, {']', '}', 0x30}, {'\\', '|', 0x31}, {';', ':', 0x33}, {'\'', '"', 0x34},
  {'`', '~', 0x35}, {',', '<', 0x36}, {'.', '>', 0x37}, {'/', '?', 0x38}, {'\b', 0, 0x2A},
};
// clang-format on

} // namespace

// The list is built on first use and lives as long as the program, so callers may keep the
// reference.
const std::vector<KeyName> &KeyNames()
{
  static const std::vector<KeyName> Names = BuildNames();
  return Names;
}

// Returns a copy of the first entry whose name SameLetters accepts, or nothing. The copy's Name
// points at a string literal and so stays valid.
std::optional<KeyName> FindKey(const std::string &Name)
{
  for (const KeyName &Key : KeyNames()) {
    if (SameLetters(Name, Key.Name)) {
      return Key;
    }
  }
  return std::nullopt;
}

// Letters are worked out from their offset: 'c' gives 0x04 + 2 = 0x06 without shift, 'C' the same
// usage with shift. Digits and symbols come from the table, where '!' gives 0x1E with shift.
std::optional<TypedKey> KeyForCharacter(char C)
{
  if (C >= 'a' && C <= 'z') {
    return TypedKey{static_cast<uint8_t>(0x04 + (C - 'a')), false};
  }
  if (C >= 'A' && C <= 'Z') {
    return TypedKey{static_cast<uint8_t>(0x04 + (C - 'A')), true};
  }
  for (const SymbolKey &Key : kSymbols) {
    if (C == Key.Plain) {
      return TypedKey{Key.Usage, false};
    }
    // Without the test for 0, a NUL character would match the first entry that has no shifted
    // form, '\n', and come back as Shift+Enter.
    if (C == Key.Shifted && Key.Shifted != 0) {
      return TypedKey{Key.Usage, true};
    }
  }
  // Reached by characters outside the table, such as '\r' or any non-ASCII byte.
  return std::nullopt;
}

} // namespace vp::scenario
