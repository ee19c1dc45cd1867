// SPDX-License-Identifier: BSD-2-Clause-Patent
// The legacy host's set-2 decoder: an untranslated keyboard's make and break
// codes become the same US text as their set-1 counterparts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyHost/Set2Decoder.h"

namespace {

std::string Decode(const std::vector<uint8_t> &Codes)
{
  vp::Set1Decoder Text;
  vp::Set2Decoder Decoder;
  for (uint8_t Code : Codes) {
    Decoder.Feed(Code, Text);
  }
  return Text.Text();
}

TEST(Set2DecoderTest, TurnsSet2MakeAndBreakCodesIntoUsText)
{
  const struct {
    std::vector<uint8_t> Codes;
    const char *Text;
    // clang-format off
  } Cases[] = {
    {{0x12, 0x33, 0xF0, 0x33, 0xF0, 0x12, 0x24, 0xF0, 0x24, 0x4B, 0xF0, 0x4B, 0x41, 0x29}, "Hel, "},
    {{0x59, 0x1D, 0xF0, 0x59, 0x1D, 0x12, 0x16, 0xF0, 0x12, 0x16}, "Ww!1"},   // right shift, shifted digit
    {{0x58, 0xF0, 0x58, 0x1C, 0x12, 0x1C, 0xF0, 0x12, 0x16}, "Aa1"},           // caps lock
    {{0xF0, 0x1C, 0xFA, 0xAA, 0xEE}, ""},                                       // a break and replies
    {{0xF0, 0xFA, 0x1C, 0x1C, 0xF0, 0xFE, 0x1C}, "a"},                          // a reply inside a break
    {{0xE0, 0x5A, 0xE0, 0xF0, 0x5A, 0xE0, 0x4A, 0x5A}, "\n/\n"},                // keypad Enter and slash, Enter
    {{0xE0, 0x12, 0xE0, 0x6C, 0xE0, 0xF0, 0x6C, 0xE0, 0xF0, 0x12, 0x1C}, "a"},  // the fake shift is no shift
    {{0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77, 0x1C}, "a"},              // Pause has no character
    {{0x6C, 0x77, 0xF0, 0x77, 0x6C, 0x71, 0x7C, 0x7B, 0x79}, "7.*-+"},          // keypad with num lock
    {{0x0D, 0x66, 0x0E, 0x5D, 0x61, 0x83, 0x76, 0x4E, 0x55}, "\t\b`\\\\-="},   // F7 and Esc nothing
  };
  // clang-format on
  for (const auto &Case : Cases) {
    EXPECT_EQ(Decode(Case.Codes), Case.Text);
  }
}

} // namespace
