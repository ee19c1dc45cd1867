// SPDX-License-Identifier: BSD-2-Clause-Patent
// The legacy host's set-1 decoder: make and break codes become US text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyHost/Set1Decoder.h"

namespace {

std::string Decode(const std::vector<uint8_t> &Codes)
{
  vp::Set1Decoder Decoder;
  for (uint8_t Code : Codes) {
    Decoder.Feed(Code);
  }
  return Decoder.Text();
}

TEST(Set1DecoderTest, TurnsMakeAndBreakCodesIntoUsText)
{
  const struct {
    std::vector<uint8_t> Codes;
    const char *Text;
    // clang-format off
  } Cases[] = {
    {{0x2A, 0x23, 0xA3, 0xAA, 0x12, 0x92, 0x26, 0xA6, 0x33, 0xB3, 0x39, 0xB9}, "Hel, "},
    {{0x36, 0x11, 0xB6, 0x11, 0x2A, 0x02, 0xAA, 0x02}, "Ww!1"},
    {{0x3A, 0xBA, 0x1E, 0x2A, 0x1E, 0xAA, 0x02}, "Aa1"},                  // caps lock: letters only, shift inverts
    {{0x3A, 0x3A, 0x3A, 0xBA, 0x1E}, "A"},                                  // a held caps lock toggles once
    {{0x9E, 0xFA, 0xAA, 0x55, 0x41, 0xEE}, ""},                             // breaks and controller replies
    {{0x45, 0xC5, 0xE0, 0xFA, 0x47, 0xE0, 0xFE, 0xC7, 0x47}, "7"},          // a reply after E0: Home, no digit
    {{0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x35, 0x1C}, "\n/\n"},                   // keypad Enter and slash, Enter
    {{0xE0, 0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0xAA, 0x1E}, "a"},          // E0 2A is no shift
    {{0xE0, 0x1D, 0x1E, 0xE0, 0x38, 0x30}, "ab"},                           // right Ctrl and Alt change nothing
    {{0x47, 0x45, 0xC5, 0x47, 0x53, 0x37, 0x4A, 0x4E, 0x45, 0x48}, "7.*-+"}, // keypad with num lock
    {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, "a"},                      // Pause has no character
    {{0x0F, 0x0E, 0x29, 0x2B, 0x56, 0x3B, 0x01}, "\t\b`\\\\"},               // tab, backspace; F1 and Esc nothing
  };
  // clang-format on
  for (const auto &Case : Cases) {
    EXPECT_EQ(Decode(Case.Codes), Case.Text);
  }
}

} // namespace
