// SPDX-License-Identifier: BSD-2-Clause-Patent
// Set 1 is what the controller's translation makes of the keyboard's set 2:
// over every key, every modifier state and both Num Lock states, what the
// host reads with translation on is the translation of what it reads with
// translation off, and the keyboard's own set 1 is the same again. The
// translation here is built from the published per-key codes of both sets,
// not from the module's table.
#include <map>

#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct KeyPair {
  const char *Key;
  uint8_t Set2; // the key's set-2 byte (after E0 for the E0 keys)
  uint8_t Set1;
};

// clang-format off
const KeyPair PublishedKeys[] = {
  {"Esc", 0x76, 0x01},        {"1", 0x16, 0x02},         {"2", 0x1E, 0x03},         {"3", 0x26, 0x04},
  {"4", 0x25, 0x05},          {"5", 0x2E, 0x06},         {"6", 0x36, 0x07},         {"7", 0x3D, 0x08},
  {"8", 0x3E, 0x09},          {"9", 0x46, 0x0A},         {"0", 0x45, 0x0B},         {"-", 0x4E, 0x0C},
  {"=", 0x55, 0x0D},          {"Backspace", 0x66, 0x0E}, {"Tab", 0x0D, 0x0F},       {"Q", 0x15, 0x10},
  {"W", 0x1D, 0x11},          {"E", 0x24, 0x12},         {"R", 0x2D, 0x13},         {"T", 0x2C, 0x14},
  {"Y", 0x35, 0x15},          {"U", 0x3C, 0x16},         {"I", 0x43, 0x17},         {"O", 0x44, 0x18},
  {"P", 0x4D, 0x19},          {"[", 0x54, 0x1A},         {"]", 0x5B, 0x1B},         {"Enter", 0x5A, 0x1C},
  {"Left Ctrl", 0x14, 0x1D},  {"A", 0x1C, 0x1E},         {"S", 0x1B, 0x1F},         {"D", 0x23, 0x20},
  {"F", 0x2B, 0x21},          {"G", 0x34, 0x22},         {"H", 0x33, 0x23},         {"J", 0x3B, 0x24},
  {"K", 0x42, 0x25},          {"L", 0x4B, 0x26},         {";", 0x4C, 0x27},         {"'", 0x52, 0x28},
  {"`", 0x0E, 0x29},          {"Left Shift", 0x12, 0x2A}, {"\\", 0x5D, 0x2B},       {"Z", 0x1A, 0x2C},
  {"X", 0x22, 0x2D},          {"C", 0x21, 0x2E},         {"V", 0x2A, 0x2F},         {"B", 0x32, 0x30},
  {"N", 0x31, 0x31},          {"M", 0x3A, 0x32},         {",", 0x41, 0x33},         {".", 0x49, 0x34},
  {"/", 0x4A, 0x35},          {"Right Shift", 0x59, 0x36}, {"KP *", 0x7C, 0x37},    {"Left Alt", 0x11, 0x38},
  {"Space", 0x29, 0x39},      {"Caps Lock", 0x58, 0x3A}, {"F1", 0x05, 0x3B},        {"F2", 0x06, 0x3C},
  {"F3", 0x04, 0x3D},         {"F4", 0x0C, 0x3E},        {"F5", 0x03, 0x3F},        {"F6", 0x0B, 0x40},
  {"F7", 0x83, 0x41},         {"F8", 0x0A, 0x42},        {"F9", 0x01, 0x43},        {"F10", 0x09, 0x44},
  {"Num Lock", 0x77, 0x45},   {"Scroll Lock", 0x7E, 0x46}, {"KP 7", 0x6C, 0x47},    {"KP 8", 0x75, 0x48},
  {"KP 9", 0x7D, 0x49},       {"KP -", 0x7B, 0x4A},      {"KP 4", 0x6B, 0x4B},      {"KP 5", 0x73, 0x4C},
  {"KP 6", 0x74, 0x4D},       {"KP +", 0x79, 0x4E},      {"KP 1", 0x69, 0x4F},      {"KP 2", 0x72, 0x50},
  {"KP 3", 0x7A, 0x51},       {"KP 0", 0x70, 0x52},      {"KP .", 0x71, 0x53},      {"Alt+SysRq", 0x84, 0x54},
  {"Non-US \\", 0x61, 0x56},  {"F11", 0x78, 0x57},       {"F12", 0x07, 0x58},
  // The E0 keys: the byte after E0.
  {"Right Alt", 0x11, 0x38},  {"Right Ctrl", 0x14, 0x1D}, {"Left GUI", 0x1F, 0x5B}, {"Right GUI", 0x27, 0x5C},
  {"Application", 0x2F, 0x5D}, {"KP /", 0x4A, 0x35},     {"KP Enter", 0x5A, 0x1C},  {"End", 0x69, 0x4F},
  {"Left", 0x6B, 0x4B},       {"Home", 0x6C, 0x47},      {"Insert", 0x70, 0x52},    {"Delete", 0x71, 0x53},
  {"Down", 0x72, 0x50},       {"Right", 0x74, 0x4D},     {"Up", 0x75, 0x48},        {"Page Down", 0x7A, 0x51},
  {"Page Up", 0x7D, 0x49},    {"Print Screen", 0x7C, 0x37}, {"Break", 0x7E, 0x46},  {"fake Left Shift", 0x12, 0x2A},
  {"fake Right Shift", 0x59, 0x36},
};
// clang-format on

// Set-2 byte -> set-1 byte; two keys sharing a set-2 byte share its set-1 byte.
std::map<uint8_t, uint8_t> Set1OfSet2()
{
  std::map<uint8_t, uint8_t> Table;
  for (const KeyPair &Pair : PublishedKeys) {
    const auto [Entry, New] = Table.insert({Pair.Set2, Pair.Set1});
    EXPECT_TRUE(New || Entry->second == Pair.Set1) << Pair.Key;
  }
  return Table;
}

// The controller's translation: F0 sets bit 7 of the next code and is not
// passed on; E0 and E1 pass as they are.
Bytes Translated(const Bytes &Set2)
{
  static const std::map<uint8_t, uint8_t> Table = Set1OfSet2();
  Bytes Set1;
  bool Break = false;
  for (uint8_t Byte : Set2) {
    if (Byte == 0xF0) {
      EXPECT_FALSE(Break) << "F0 F0";
      Break = true;
      continue;
    }
    if (Byte == 0xE0 || Byte == 0xE1) {
      EXPECT_FALSE(Break) << "F0 before a prefix";
      Set1.push_back(Byte);
      continue;
    }
    const auto Found = Table.find(Byte);
    if (Found == Table.end()) {
      ADD_FAILURE() << "no key sends set-2 byte " << std::hex << int(Byte);
      continue;
    }
    Set1.push_back(static_cast<uint8_t>(Found->second | (Break ? 0x80 : 0x00)));
    Break = false;
  }
  EXPECT_FALSE(Break) << "a code ends in F0";
  return Set1;
}

class KbcTranslationTest : public Ps2Fixture {
protected:
  enum class Form {
    Translated,
    UntranslatedSet2,
    UntranslatedSet1
  };

  // The host's setting, with the keyboard interface disabled afterwards so
  // that every code stays in the queue, where the test reads it whole.
  void Use(Form Host)
  {
    Out(0x64, 0xAE);
    Command(0x60);
    Data(Host == Form::Translated ? 0x41 : 0x01);
    Data(0xF0);
    Data(Host == Form::UntranslatedSet1 ? 0x01 : 0x02);
    ASSERT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA}));
    Out(0x64, 0xAD);
  }

  Bytes Stored()
  {
    const Bytes Codes = Held(gKbcQueues.KbdDataQueue);
    KbcQueueFlush(gKbcQueues.KbdDataQueue);
    return Codes;
  }

  void ToggleNumLock()
  {
    Keys(0, {0x53});
    Keys(0);
  }

  // Every key alone, under every modifier state held before it (Separate)
  // or pressed and released with it in one report, with Num Lock on and
  // off; in the middle a typematic repeat of the key. The codes of each
  // case, in order.
  std::vector<Bytes> EveryCase(bool Separate)
  {
    std::vector<Bytes> Cases;
    for (unsigned NumLock = 0; NumLock < 2; ++NumLock) {
      for (unsigned Modifiers = 0; Modifiers < 256; ++Modifiers) {
        const uint8_t Held = static_cast<uint8_t>(Modifiers);
        for (uint8_t Usage = 0x04; Usage <= 0x65; ++Usage) {
          if (NumLock == 1) {
            ToggleNumLock();
          }
          if (Separate) {
            Keys(Held);
          }
          Keys(Held, {Usage});
          EmitKeyCode(Usage, 0, KeyMake);
          if (Separate) {
            Keys(Held);
          }
          Keys(0);
          if (NumLock == 1) {
            ToggleNumLock();
          }
          EXPECT_EQ(gKbdTranslation.KbdNumLockOn, Usage == 0x53 ? 1 : 0);
          if (Usage == 0x53) {
            ToggleNumLock();
          }
          Cases.push_back(Stored());
        }
      }
    }
    return Cases;
  }

  void ExpectSet1IsTranslatedSet2(bool Separate)
  {
    Use(Form::UntranslatedSet2);
    const std::vector<Bytes> Set2 = EveryCase(Separate);
    Use(Form::Translated);
    const std::vector<Bytes> Set1 = EveryCase(Separate);
    Use(Form::UntranslatedSet1);
    const std::vector<Bytes> KeyboardSet1 = EveryCase(Separate);
    ASSERT_EQ(Set1.size(), Set2.size());
    ASSERT_EQ(KeyboardSet1.size(), Set2.size());
    unsigned Failures = 0;
    for (size_t Case = 0; Case < Set2.size() && Failures < 10; ++Case) {
      SCOPED_TRACE(testing::Message() << "num lock " << Case / (256 * 98) << ", modifiers 0x" << std::hex
                                      << (Case / 98) % 256 << ", usage 0x" << 0x04 + Case % 98);
      ASSERT_FALSE(Set2[Case].empty());
      Failures += Set1[Case] == Translated(Set2[Case]) ? 0 : 1;
      EXPECT_EQ(Set1[Case], Translated(Set2[Case]));
      EXPECT_EQ(KeyboardSet1[Case], Set1[Case]) << "the keyboard's own set 1";
    }
  }
};

TEST_F(KbcTranslationTest, Set1IsSet2TranslatedForEveryKeyAndModifier)
{
  PresentKeyboard();
  ExpectSet1IsTranslatedSet2(true);
}

TEST_F(KbcTranslationTest, Set1IsSet2TranslatedWithModifiersInOneReport)
{
  PresentKeyboard();
  ExpectSet1IsTranslatedSet2(false);
}

// Whole codes through the module's translation alone, the two key codes
// above its table among them: each F0 sets bit 7 of the byte after it only.
TEST_F(KbcTranslationTest, TranslatesAWholeCodeInPlace)
{
  const struct {
    Bytes Set2;
    Bytes Set1;
  } Cases[] = {
    {{0x1C}, {0x1E}},
    {{0xF0, 0x1C}, {0x9E}},
    {{0xE0, 0xF0, 0x75}, {0xE0, 0xC8}},
    {{0x83, 0xF0, 0x83}, {0x41, 0xC1}},
    {{0x84, 0xF0, 0x84}, {0x54, 0xD4}},
    {{0xE0, 0xF0, 0x7C, 0xE0, 0xF0, 0x12}, {0xE0, 0xB7, 0xE0, 0xAA}},
    {{0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77}, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
    {{}, {}},
  };
  for (const auto &Case : Cases) {
    Bytes Code = Case.Set2;
    Code.resize(KeyCodeLongest);
    Code.resize(KbcTranslateCode(Code.data(), Case.Set2.size()));
    EXPECT_EQ(Code, Case.Set1);
    EXPECT_EQ(Code, Translated(Case.Set2)) << "the module's table and the published codes disagree";
  }
}

} // namespace
