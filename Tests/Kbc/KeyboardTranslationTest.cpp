// SPDX-License-Identifier: BSD-2-Clause-Patent
// USB boot keyboard reports become set-1 make and break codes at port 0x60
// (the controller's translation is on after load).
#include <optional>

#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KeyboardTranslationTest : public Ps2Fixture {};

struct KeyCode {
  uint8_t Usage;
  const char *Key;
  Bytes Make;
  std::optional<Bytes> Break = {}; // when it is not BreakOf(Make)
};

// Set-1 make codes of the keys of a US/ISO PC keyboard, by HID usage.
// clang-format off
const KeyCode Keyboard[] = {
  {0x04, "A", {0x1E}}, {0x05, "B", {0x30}}, {0x06, "C", {0x2E}}, {0x07, "D", {0x20}},
  {0x08, "E", {0x12}}, {0x09, "F", {0x21}}, {0x0A, "G", {0x22}}, {0x0B, "H", {0x23}},
  {0x0C, "I", {0x17}}, {0x0D, "J", {0x24}}, {0x0E, "K", {0x25}}, {0x0F, "L", {0x26}},
  {0x10, "M", {0x32}}, {0x11, "N", {0x31}}, {0x12, "O", {0x18}}, {0x13, "P", {0x19}},
  {0x14, "Q", {0x10}}, {0x15, "R", {0x13}}, {0x16, "S", {0x1F}}, {0x17, "T", {0x14}},
  {0x18, "U", {0x16}}, {0x19, "V", {0x2F}}, {0x1A, "W", {0x11}}, {0x1B, "X", {0x2D}},
  {0x1C, "Y", {0x15}}, {0x1D, "Z", {0x2C}},
  {0x1E, "1", {0x02}}, {0x1F, "2", {0x03}}, {0x20, "3", {0x04}}, {0x21, "4", {0x05}},
  {0x22, "5", {0x06}}, {0x23, "6", {0x07}}, {0x24, "7", {0x08}}, {0x25, "8", {0x09}},
  {0x26, "9", {0x0A}}, {0x27, "0", {0x0B}},
  {0x28, "Enter", {0x1C}}, {0x29, "Escape", {0x01}}, {0x2A, "Backspace", {0x0E}},
  {0x2B, "Tab", {0x0F}}, {0x2C, "Space", {0x39}}, {0x2D, "-", {0x0C}}, {0x2E, "=", {0x0D}},
  {0x2F, "[", {0x1A}}, {0x30, "]", {0x1B}}, {0x31, "\\", {0x2B}},
  {0x32, "Non-US # (the \\ key's position)", {0x2B}},
  {0x33, ";", {0x27}}, {0x34, "'", {0x28}}, {0x35, "`", {0x29}}, {0x36, ",", {0x33}},
  {0x37, ".", {0x34}}, {0x38, "/", {0x35}}, {0x39, "Caps Lock", {0x3A}},
  {0x3A, "F1", {0x3B}}, {0x3B, "F2", {0x3C}}, {0x3C, "F3", {0x3D}}, {0x3D, "F4", {0x3E}},
  {0x3E, "F5", {0x3F}}, {0x3F, "F6", {0x40}}, {0x40, "F7", {0x41}}, {0x41, "F8", {0x42}},
  {0x42, "F9", {0x43}}, {0x43, "F10", {0x44}}, {0x44, "F11", {0x57}}, {0x45, "F12", {0x58}},
  {0x46, "Print Screen", {0xE0, 0x2A, 0xE0, 0x37}, Bytes{0xE0, 0xB7, 0xE0, 0xAA}}, {0x47, "Scroll Lock", {0x46}},
  {0x48, "Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, Bytes{}},
  {0x49, "Insert", {0xE0, 0x52}}, {0x4A, "Home", {0xE0, 0x47}}, {0x4B, "Page Up", {0xE0, 0x49}},
  {0x4C, "Delete", {0xE0, 0x53}}, {0x4D, "End", {0xE0, 0x4F}}, {0x4E, "Page Down", {0xE0, 0x51}},
  {0x4F, "Right", {0xE0, 0x4D}}, {0x50, "Left", {0xE0, 0x4B}}, {0x51, "Down", {0xE0, 0x50}},
  {0x52, "Up", {0xE0, 0x48}}, {0x53, "Num Lock", {0x45}},
  {0x54, "Keypad /", {0xE0, 0x35}}, {0x55, "Keypad *", {0x37}}, {0x56, "Keypad -", {0x4A}},
  {0x57, "Keypad +", {0x4E}}, {0x58, "Keypad Enter", {0xE0, 0x1C}},
  {0x59, "Keypad 1", {0x4F}}, {0x5A, "Keypad 2", {0x50}}, {0x5B, "Keypad 3", {0x51}},
  {0x5C, "Keypad 4", {0x4B}}, {0x5D, "Keypad 5", {0x4C}}, {0x5E, "Keypad 6", {0x4D}},
  {0x5F, "Keypad 7", {0x47}}, {0x60, "Keypad 8", {0x48}}, {0x61, "Keypad 9", {0x49}},
  {0x62, "Keypad 0", {0x52}}, {0x63, "Keypad .", {0x53}},
  {0x64, "Non-US \\ (between left Shift and Z)", {0x56}}, {0x65, "Application", {0xE0, 0x5D}},
};
// clang-format on

// A break code is the make code with bit 7 set in every byte after the
// E0/E1 prefix.
Bytes BreakOf(const Bytes &Make)
{
  Bytes Break = Make;
  for (uint8_t &Byte : Break) {
    if (Byte != 0xE0 && Byte != 0xE1) {
      Byte |= 0x80;
    }
  }
  return Break;
}

TEST_F(KeyboardTranslationTest, EveryKeyMakesAndBreaksItsSet1Code)
{
  ASSERT_EQ(std::size(Keyboard), size_t{0x65 - 0x04 + 1});
  for (const KeyCode &Key : Keyboard) {
    SCOPED_TRACE(Key.Key);
    Report Pressed = {};
    Pressed.at(2 + Key.Usage % 6) = Key.Usage; // every slot takes its turn
    KeyReport(Pressed);
    EXPECT_EQ(KeyboardBytes(), Key.Make);
    Keys(0);
    EXPECT_EQ(KeyboardBytes(), Key.Break.value_or(BreakOf(Key.Make)));
  }
}

TEST_F(KeyboardTranslationTest, EveryModifierMakesAndBreaks)
{
  const struct {
    uint8_t Bit;
    const char *Key;
    Bytes Make;
    // clang-format off
  } Modifiers[] = {
    {0x01, "Left Control", {0x1D}},      {0x02, "Left Shift", {0x2A}},
    {0x04, "Left Alt", {0x38}},          {0x08, "Left GUI", {0xE0, 0x5B}},
    {0x10, "Right Control", {0xE0, 0x1D}}, {0x20, "Right Shift", {0x36}},
    {0x40, "Right Alt", {0xE0, 0x38}},   {0x80, "Right GUI", {0xE0, 0x5C}},
  };
  // clang-format on
  for (const auto &Modifier : Modifiers) {
    SCOPED_TRACE(Modifier.Key);
    Keys(Modifier.Bit);
    EXPECT_EQ(KeyboardBytes(), Modifier.Make);
    Keys(0);
    EXPECT_EQ(KeyboardBytes(), BreakOf(Modifier.Make));
  }
  // All at once: breaks, then makes, each in bit order.
  Keys(0xFF);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x1D, 0x2A, 0x38, 0xE0, 0x5B, 0xE0, 0x1D, 0x36, 0xE0, 0x38, 0xE0, 0x5C}));
  Keys(0x0F);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xE0, 0x9D, 0xB6, 0xE0, 0xB8, 0xE0, 0xDC}));
}

TEST_F(KeyboardTranslationTest, OneReportBreaksKeysThenModifiersThenMakesModifiersThenKeys)
{
  Keys(0x02, {0x04}); // Left Shift + A
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x2A, 0x1E}));
  Keys(0x20, {0x05}); // Right Shift + B
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x9E, 0xAA, 0x36, 0x30}));
}

TEST_F(KeyboardTranslationTest, NumLockBracketsTheNavigationKeysWithTheFakeShift)
{
  Keys(0, {0x53});
  Keys(0);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x45, 0xC5}));
  EXPECT_EQ(gKbdTranslation.KbdNumLockOn, 1);

  for (uint8_t Usage = 0x49; Usage <= 0x52; ++Usage) {
    SCOPED_TRACE(Keyboard[Usage - 0x04].Key);
    const Bytes &Make = Keyboard[Usage - 0x04].Make;
    Keys(0, {Usage});
    Bytes Expected = {0xE0, 0x2A};
    Expected.insert(Expected.end(), Make.begin(), Make.end());
    EXPECT_EQ(KeyboardBytes(), Expected);
    Keys(0);
    Expected = BreakOf(Make);
    Expected.insert(Expected.end(), {0xE0, 0xAA});
    EXPECT_EQ(KeyboardBytes(), Expected);
  }
  // Keypad keys and the other E0 keys are not bracketed.
  Keys(0, {0x5F, 0x54});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x47, 0xE0, 0x35}));
  Keys(0);
  KeyboardBytes();

  Keys(0, {0x53}); // Num Lock off again
  Keys(0);
  Keys(0, {0x4A});
  Keys(0);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x45, 0xC5, 0xE0, 0x47, 0xE0, 0xC7}));
  EXPECT_EQ(gKbdTranslation.KbdNumLockOn, 0);
}

// Pause and Break send their whole sequence at the press and nothing at the
// release, as the keyboard sends both in set 2.
TEST_F(KeyboardTranslationTest, PauseSendsBreakWhileControlIsHeld)
{
  for (uint8_t Control : {uint8_t{0x01}, uint8_t{0x10}}) {
    SCOPED_TRACE(Control == 0x01 ? "Left Control" : "Right Control");
    const Bytes ControlMake = Control == 0x01 ? Bytes{0x1D} : Bytes{0xE0, 0x1D};
    Keys(Control, {0x48});
    Bytes Expected = ControlMake;
    Expected.insert(Expected.end(), {0xE0, 0x46, 0xE0, 0xC6});
    EXPECT_EQ(KeyboardBytes(), Expected);
    Keys(0); // the key has nothing to send at its release
    EXPECT_EQ(KeyboardBytes(), BreakOf(ControlMake));
  }

  // The choice is made at the press: Control pressed while Pause is held
  // makes no Break of it.
  Keys(0, {0x48});
  Keys(0x01, {0x48});
  Keys(0x01);
  Keys(0);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1D, 0x9D}));

  // Releasing one Control key while the other stays down still counts as held.
  Keys(0x11);
  Keys(0x10);
  Keys(0x10, {0x48});
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x1D, 0xE0, 0x1D, 0x9D, 0xE0, 0x46, 0xE0, 0xC6}));
}

// Print Screen, Left Shift and Left Alt in one report: the modifiers' makes
// come first, so Print Screen is SysRq.
// Modifiers held add nothing to another key's code: Print Screen keeps its
// fake shift whatever is held.
TEST_F(KeyboardTranslationTest, PrintScreenIgnoresTheModifiersHeld)
{
  Keys(0x06, {0x46}); // Left Shift + Left Alt + Print Screen
  Keys(0x06);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x2A, 0x38, 0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}));
}

struct PublishedCode {
  const char *Key;
  uint8_t Modifiers; // held before the key is pressed and after it is released
  bool NumLock;
  uint8_t Usage;
  Bytes Make;
  Bytes Break;
};

// Set-1 codes as the published tables of a PC keyboard through its
// controller give them, with the lock states that change them. (The codes
// a real keyboard varies with the modifiers held, Print Screen with Shift,
// Control or Alt and the navigation keys with a shift held, are not
// followed: modifiers held add nothing to another key's code here.)
// clang-format off
const PublishedCode PublishedCodes[] = {
  {"A", 0, false, 0x04, {0x1E}, {0x9E}},
  {"Z", 0, false, 0x1D, {0x2C}, {0xAC}},
  {"1", 0, false, 0x1E, {0x02}, {0x82}},
  {"0", 0, false, 0x27, {0x0B}, {0x8B}},
  {"Enter", 0, false, 0x28, {0x1C}, {0x9C}},
  {"Escape", 0, false, 0x29, {0x01}, {0x81}},
  {"Space", 0, false, 0x2C, {0x39}, {0xB9}},
  {"F1", 0, false, 0x3A, {0x3B}, {0xBB}},
  {"F7", 0, false, 0x40, {0x41}, {0xC1}},
  {"F10", 0, false, 0x43, {0x44}, {0xC4}},
  {"F11", 0, false, 0x44, {0x57}, {0xD7}},
  {"F12", 0, false, 0x45, {0x58}, {0xD8}},
  {"Scroll Lock", 0, false, 0x47, {0x46}, {0xC6}},
  {"Keypad 7", 0, false, 0x5F, {0x47}, {0xC7}},
  {"Keypad 7, Num Lock on", 0, true, 0x5F, {0x47}, {0xC7}},
  {"Keypad 0", 0, false, 0x62, {0x52}, {0xD2}},
  {"Keypad .", 0, false, 0x63, {0x53}, {0xD3}},
  {"Keypad *", 0, false, 0x55, {0x37}, {0xB7}},
  {"Keypad -", 0, false, 0x56, {0x4A}, {0xCA}},
  {"Keypad +", 0, false, 0x57, {0x4E}, {0xCE}},
  {"Keypad Enter", 0, false, 0x58, {0xE0, 0x1C}, {0xE0, 0x9C}},
  {"Keypad /", 0, false, 0x54, {0xE0, 0x35}, {0xE0, 0xB5}},
  {"Keypad /, Num Lock on", 0, true, 0x54, {0xE0, 0x35}, {0xE0, 0xB5}},
  {"Insert", 0, false, 0x49, {0xE0, 0x52}, {0xE0, 0xD2}},
  {"Delete", 0, false, 0x4C, {0xE0, 0x53}, {0xE0, 0xD3}},
  {"Home", 0, false, 0x4A, {0xE0, 0x47}, {0xE0, 0xC7}},
  {"End", 0, false, 0x4D, {0xE0, 0x4F}, {0xE0, 0xCF}},
  {"Page Up", 0, false, 0x4B, {0xE0, 0x49}, {0xE0, 0xC9}},
  {"Page Down", 0, false, 0x4E, {0xE0, 0x51}, {0xE0, 0xD1}},
  {"Up", 0, false, 0x52, {0xE0, 0x48}, {0xE0, 0xC8}},
  {"Down", 0, false, 0x51, {0xE0, 0x50}, {0xE0, 0xD0}},
  {"Left", 0, false, 0x50, {0xE0, 0x4B}, {0xE0, 0xCB}},
  {"Right", 0, false, 0x4F, {0xE0, 0x4D}, {0xE0, 0xCD}},
  {"Application", 0, false, 0x65, {0xE0, 0x5D}, {0xE0, 0xDD}},
  {"Insert, Num Lock on", 0, true, 0x49, {0xE0, 0x2A, 0xE0, 0x52}, {0xE0, 0xD2, 0xE0, 0xAA}},
  {"Home, Num Lock on", 0, true, 0x4A, {0xE0, 0x2A, 0xE0, 0x47}, {0xE0, 0xC7, 0xE0, 0xAA}},
  {"Up, Num Lock on", 0, true, 0x52, {0xE0, 0x2A, 0xE0, 0x48}, {0xE0, 0xC8, 0xE0, 0xAA}},
  {"Home, Left Control", 0x01, false, 0x4A, {0xE0, 0x47}, {0xE0, 0xC7}},
  {"Print Screen", 0, false, 0x46, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
  {"Print Screen, Num Lock on", 0, true, 0x46, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
  {"Pause", 0, false, 0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
  {"Pause, Num Lock on and Shift", 0x02, true, 0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
  {"Break: Pause, Left Control", 0x01, false, 0x48, {0xE0, 0x46, 0xE0, 0xC6}, {}},
  {"Break: Pause, Right Control", 0x10, false, 0x48, {0xE0, 0x46, 0xE0, 0xC6}, {}},
};
// clang-format on

TEST_F(KeyboardTranslationTest, KeysSendThePublishedSet1Codes)
{
  for (const PublishedCode &Code : PublishedCodes) {
    SCOPED_TRACE(Code.Key);
    if (Code.NumLock) {
      Keys(0, {0x53});
      Keys(0);
    }
    Keys(Code.Modifiers);
    KeyboardBytes();
    Keys(Code.Modifiers, {Code.Usage});
    EXPECT_EQ(KeyboardBytes(), Code.Make);
    Keys(Code.Modifiers);
    EXPECT_EQ(KeyboardBytes(), Code.Break);
    Keys(0);
    if (Code.NumLock) {
      Keys(0, {0x53});
      Keys(0);
    }
    KeyboardBytes();
    ASSERT_EQ(gKbdTranslation.KbdNumLockOn, 0);
  }
}

TEST_F(KeyboardTranslationTest, ReportsThatChangeNoKeyStoreNothing)
{
  Keys(0x02, {0x04, 0x05});
  KeyboardBytes();

  EXPECT_TRUE(Keys(0x02, {0x04, 0x05}));                                    // identical
  EXPECT_TRUE(KeyReport({0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x04})); // keys moved to other slots
  EXPECT_TRUE(KeyReport({0x02, 0x5A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x04})); // only the reserved byte differs
  EXPECT_EQ(KeyboardBytes(), Bytes{});
  EXPECT_EQ(gTypematic.RepeatUsage, 0x05);
}

TEST_F(KeyboardTranslationTest, RolloverReportStoresNothingAndIsNotTakenAsTheKeysState)
{
  Keys(0, {0x04, 0x05}); // A and B held
  KeyboardBytes();

  // Too many keys: every slot holds ErrorRollOver; with a modifier change too.
  EXPECT_FALSE(KeyReport({0x02, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}));
  EXPECT_FALSE(KeyReport({0x00, 0x00, 0x04, 0x01, 0x06, 0x00, 0x00, 0x00}));
  EXPECT_EQ(KeyboardBytes(), Bytes{});
  EXPECT_EQ(gTypematic.RepeatUsage, 0x05);

  // Against the report before the rollover: A was held throughout (no second
  // make), B was released during it (its break still comes), C is new.
  EXPECT_TRUE(Keys(0, {0x04, 0x06}));
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xB0, 0x2E}));
}

TEST_F(KeyboardTranslationTest, UsagesOutsideTheKeyRangeAreIgnored)
{
  Keys(0x02, {0x00, 0x02, 0x03, 0x66, 0xE1}); // with Left Shift
  EXPECT_EQ(KeyboardBytes(), Bytes{0x2A});
  for (unsigned Usage = 0x66; Usage <= 0xFF; ++Usage) {
    Keys(0x02, {static_cast<uint8_t>(Usage)});
  }
  Keys(0);
  EXPECT_EQ(KeyboardBytes(), Bytes{0xAA});
  EXPECT_EQ(gTypematic.RepeatUsage, 0);
  EXPECT_EQ(RepeatTimerStarts(), 0u);

  EmitKeyCode(0x6D, 0, KeyMake); // past the table
  EmitKeyCode(0x03, 0, KeyMake);
  EXPECT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 0);
}

TEST_F(KeyboardTranslationTest, FullQueueCutsACodeShortAndKeepsWhatItHolds)
{
  PresentKeyboard();
  Out(0x64, 0xAD); // hold the codes back
  for (int i = 0; i < 63; ++i) {
    Keys(0, {0x04});
    Keys(0);
  }
  ASSERT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 126);
  Keys(0, {0x4F}); // Right Arrow: E0 fits, 4D does not
  Keys(0);
  Keys(0, {0x48});
  EXPECT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 127);

  Out(0x64, 0xAE);
  const Bytes Read = KeyboardBytes();
  ASSERT_EQ(Read.size(), 127u);
  for (size_t i = 0; i < 126; ++i) {
    ASSERT_EQ(Read[i], i % 2 == 0 ? 0x1E : 0x9E) << "byte " << i;
  }
  EXPECT_EQ(Read[126], 0xE0);
}

TEST_F(KeyboardTranslationTest, FirstPressOfAReportReachesTheHostAtOnce)
{
  Keys(0, {0x04});
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusAuxData), KbcStatusOutputFull);
  EXPECT_EQ(Vp.DrivenIrq(), 1u);
  EXPECT_EQ(In(0x60), 0x1E);
}

} // namespace
