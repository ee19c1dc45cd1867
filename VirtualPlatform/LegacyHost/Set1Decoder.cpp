// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Set1Decoder.h"

#include <array>

namespace vp {

namespace {

enum : uint8_t {
  BreakBit = 0x80,
  ReplyAcknowledge = 0xFA,
  ReplyResend = 0xFE,
  PrefixE0 = 0xE0,
  PrefixE1 = 0xE1,
  CodeLeftShift = 0x2A,
  CodeRightShift = 0x36,
  CodeCapsLock = 0x3A,
  CodeNumLock = 0x45,
  CodeEnter = 0x1C,
  CodeSlash = 0x35,
  FirstKeypad = 0x47,
  LastKeypad = 0x53,
};

// One row per make code 0x00-0x58: the character without and with shift;
// 0 where the key makes none. Letters are the rows where caps lock applies.
struct KeyChars {
  char Plain;
  char Shifted;
};

// clang-format off
constexpr std::array<KeyChars, 0x59> kUsLayout = {{
  {0, 0},      {0, 0},      {'1', '!'},  {'2', '@'},  {'3', '#'},  {'4', '$'},  {'5', '%'},  {'6', '^'},   // 00-07
  {'7', '&'},  {'8', '*'},  {'9', '('},  {'0', ')'},  {'-', '_'},  {'=', '+'},  {'\b', '\b'}, {'\t', '\t'}, // 08-0F
  {'q', 'Q'},  {'w', 'W'},  {'e', 'E'},  {'r', 'R'},  {'t', 'T'},  {'y', 'Y'},  {'u', 'U'},  {'i', 'I'},   // 10-17
  {'o', 'O'},  {'p', 'P'},  {'[', '{'},  {']', '}'},  {'\n', '\n'}, {0, 0},     {'a', 'A'},  {'s', 'S'},   // 18-1F
  {'d', 'D'},  {'f', 'F'},  {'g', 'G'},  {'h', 'H'},  {'j', 'J'},  {'k', 'K'},  {'l', 'L'},  {';', ':'},   // 20-27
  {'\'', '"'}, {'`', '~'},  {0, 0},      {'\\', '|'}, {'z', 'Z'},  {'x', 'X'},  {'c', 'C'},  {'v', 'V'},   // 28-2F
  {'b', 'B'},  {'n', 'N'},  {'m', 'M'},  {',', '<'},  {'.', '>'},  {'/', '?'},  {0, 0},      {'*', '*'},   // 30-37
  {0, 0},      {' ', ' '},  {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},       // 38-3F
  {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},       // 40-47
  {0, 0},      {0, 0},      {'-', '-'},  {0, 0},      {0, 0},      {0, 0},      {'+', '+'},  {0, 0},       // 48-4F
  {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 0},      {'\\', '|'}, {0, 0},       // 50-57
  {0, 0},                                                                                                // 58
}};
// clang-format on

// Keypad 7 8 9 - 4 5 6 + 1 2 3 0 . as num lock makes them (0x47-0x53); the
// operators come from the layout table whatever num lock says.
// clang-format off
constexpr std::array<char, LastKeypad - FirstKeypad + 1> kKeypadDigits = {
  '7', '8', '9', 0, '4', '5', '6', 0, '1', '2', '3', '0', '.',
};
// clang-format on

bool IsLetter(char C)
{
  return C >= 'a' && C <= 'z';
}

} // namespace

void Set1Decoder::Clear()
{
  *this = Set1Decoder{};
}

// An acknowledge or resend that a command brought between the bytes of a
// code is no key: a keyboard handler passes it by and goes on with the code.
bool Set1Decoder::IsReply(uint8_t Code)
{
  return Code == ReplyAcknowledge || Code == ReplyResend;
}

void Set1Decoder::Feed(uint8_t Code)
{
  if (IsReply(Code)) {
    return;
  }
  if (PauseBytesLeft > 0) {
    --PauseBytesLeft;
    return;
  }
  if (Code == PrefixE1) {
    PauseBytesLeft = 2; // E1 1D 45 or E1 9D C5: Pause has no character
    return;
  }
  if (Code == PrefixE0) {
    AfterE0 = true;
    return;
  }
  if (AfterE0) {
    AfterE0 = false;
    Extended(Code);
    return;
  }
  const uint8_t Key = Code & static_cast<uint8_t>(~BreakBit);
  const bool Released = (Code & BreakBit) != 0;
  switch (Key) {
    case CodeLeftShift: LeftShift = !Released; return;
    case CodeRightShift: RightShift = !Released; return;
    case CodeCapsLock:
      if (!Released && !CapsHeld) {
        CapsLock = !CapsLock;
      }
      CapsHeld = !Released;
      return;
    case CodeNumLock:
      if (!Released && !NumHeld) {
        NumLock = !NumLock;
      }
      NumHeld = !Released;
      return;
    default:
      if (!Released) {
        Make(Key);
      }
      return;
  }
}

void Set1Decoder::Make(uint8_t Code)
{
  if (Code >= FirstKeypad && Code <= LastKeypad && kKeypadDigits[Code - FirstKeypad] != 0) {
    if (NumLock) {
      Decoded.push_back(kKeypadDigits[Code - FirstKeypad]);
    }
    return;
  }
  if (Code >= kUsLayout.size()) {
    return;
  }
  const KeyChars &Chars = kUsLayout[Code];
  if (Chars.Plain == 0) {
    return;
  }
  bool Upper = Shifted();
  if (IsLetter(Chars.Plain) && CapsLock) {
    Upper = !Upper;
  }
  Decoded.push_back(Upper ? Chars.Shifted : Chars.Plain);
}

// The extended keys that carry a character are keypad Enter and keypad
// slash; E0 2A and E0 AA bracket navigation keys and are no shift of their
// own.
void Set1Decoder::Extended(uint8_t Code)
{
  if (Code == CodeEnter) {
    Decoded.push_back('\n');
  } else if (Code == CodeSlash) {
    Decoded.push_back('/');
  }
}

} // namespace vp
