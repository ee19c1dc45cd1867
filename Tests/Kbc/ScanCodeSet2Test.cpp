// SPDX-License-Identifier: BSD-2-Clause-Patent
// The keyboard's own codes, set 2, which a host gets with the controller's
// translation off: every key against the published correspondence of set-1
// and set-2 codes, the keys with sequences of their own, the scan-code set
// commands and the keyboard's identity.
#include <map>

#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set-1 make code -> set-2 make code of every key of a 104/105-key PC
// keyboard, as the published scan-code tables give them side by side (the
// byte after E0 follows the same correspondence). Written from those tables,
// not from the module's.
// clang-format off
const std::map<uint8_t, uint8_t> Set1ToSet2 = {
  {0x01, 0x76}, /* Esc */      {0x02, 0x16}, /* 1 */        {0x03, 0x1E}, /* 2 */        {0x04, 0x26}, /* 3 */
  {0x05, 0x25}, /* 4 */        {0x06, 0x2E}, /* 5 */        {0x07, 0x36}, /* 6 */        {0x08, 0x3D}, /* 7 */
  {0x09, 0x3E}, /* 8 */        {0x0A, 0x46}, /* 9 */        {0x0B, 0x45}, /* 0 */        {0x0C, 0x4E}, /* - */
  {0x0D, 0x55}, /* = */        {0x0E, 0x66}, /* Backspace */{0x0F, 0x0D}, /* Tab */      {0x10, 0x15}, /* Q */
  {0x11, 0x1D}, /* W */        {0x12, 0x24}, /* E */        {0x13, 0x2D}, /* R */        {0x14, 0x2C}, /* T */
  {0x15, 0x35}, /* Y */        {0x16, 0x3C}, /* U */        {0x17, 0x43}, /* I */        {0x18, 0x44}, /* O */
  {0x19, 0x4D}, /* P */        {0x1A, 0x54}, /* [ */        {0x1B, 0x5B}, /* ] */        {0x1C, 0x5A}, /* Enter */
  {0x1D, 0x14}, /* L Ctrl */   {0x1E, 0x1C}, /* A */        {0x1F, 0x1B}, /* S */        {0x20, 0x23}, /* D */
  {0x21, 0x2B}, /* F */        {0x22, 0x34}, /* G */        {0x23, 0x33}, /* H */        {0x24, 0x3B}, /* J */
  {0x25, 0x42}, /* K */        {0x26, 0x4B}, /* L */        {0x27, 0x4C}, /* ; */        {0x28, 0x52}, /* ' */
  {0x29, 0x0E}, /* ` */        {0x2A, 0x12}, /* L Shift */  {0x2B, 0x5D}, /* \ */        {0x2C, 0x1A}, /* Z */
  {0x2D, 0x22}, /* X */        {0x2E, 0x21}, /* C */        {0x2F, 0x2A}, /* V */        {0x30, 0x32}, /* B */
  {0x31, 0x31}, /* N */        {0x32, 0x3A}, /* M */        {0x33, 0x41}, /* , */        {0x34, 0x49}, /* . */
  {0x35, 0x4A}, /* / */        {0x36, 0x59}, /* R Shift */  {0x37, 0x7C}, /* KP * */     {0x38, 0x11}, /* L Alt */
  {0x39, 0x29}, /* Space */    {0x3A, 0x58}, /* Caps */     {0x3B, 0x05}, /* F1 */       {0x3C, 0x06}, /* F2 */
  {0x3D, 0x04}, /* F3 */       {0x3E, 0x0C}, /* F4 */       {0x3F, 0x03}, /* F5 */       {0x40, 0x0B}, /* F6 */
  {0x41, 0x83}, /* F7 */       {0x42, 0x0A}, /* F8 */       {0x43, 0x01}, /* F9 */       {0x44, 0x09}, /* F10 */
  {0x45, 0x77}, /* Num Lock */ {0x46, 0x7E}, /* Scroll */   {0x47, 0x6C}, /* KP 7 */     {0x48, 0x75}, /* KP 8 */
  {0x49, 0x7D}, /* KP 9 */     {0x4A, 0x7B}, /* KP - */     {0x4B, 0x6B}, /* KP 4 */     {0x4C, 0x73}, /* KP 5 */
  {0x4D, 0x74}, /* KP 6 */     {0x4E, 0x79}, /* KP + */     {0x4F, 0x69}, /* KP 1 */     {0x50, 0x72}, /* KP 2 */
  {0x51, 0x7A}, /* KP 3 */     {0x52, 0x70}, /* KP 0 */     {0x53, 0x71}, /* KP . */     {0x56, 0x61}, /* Non-US \ */
  {0x57, 0x78}, /* F11 */      {0x58, 0x07}, /* F12 */      {0x5B, 0x1F}, /* E0: L GUI */{0x5C, 0x27}, /* E0: R GUI */
  {0x5D, 0x2F}, /* E0: Application */
};
// clang-format on

// Set 2 of a set-1 make code: each byte through the correspondence, E0 kept.
Bytes Set2Make(const Bytes &Set1)
{
  Bytes Set2;
  for (uint8_t Byte : Set1) {
    if (Byte == 0xE0) {
      Set2.push_back(Byte);
      continue;
    }
    const auto Found = Set1ToSet2.find(Byte);
    EXPECT_NE(Found, Set1ToSet2.end()) << "set-1 code " << std::hex << int(Byte);
    Set2.push_back(Found == Set1ToSet2.end() ? 0 : Found->second);
  }
  return Set2;
}

// A set-2 break is F0 before the last byte of the make code.
Bytes Set2Break(const Bytes &Make)
{
  Bytes Break = Make;
  Break.insert(Break.end() - 1, 0xF0);
  return Break;
}

class ScanCodeSet2Test : public Ps2Fixture {
protected:
  void SetUp() override
  {
    Ps2Fixture::SetUp();
    PresentKeyboard();
  }

  void CommandByte(uint8_t Value)
  {
    Command(0x60);
    Data(Value);
  }

  void SelectSet(uint8_t Set)
  {
    Data(0xF0);
    Data(Set);
    ASSERT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA}));
  }

  // Make and break of one key, or of one modifier bit, in the form the host
  // gets now.
  std::pair<Bytes, Bytes> PressAndRelease(uint8_t Usage, uint8_t Modifier = 0)
  {
    if (Modifier != 0) {
      Keys(Modifier);
    } else {
      Keys(0, {Usage});
    }
    Bytes Make = KeyboardBytes();
    Keys(0);
    return {Make, KeyboardBytes()};
  }
};

TEST_F(ScanCodeSet2Test, EveryKeyFollowsThePublishedCorrespondence)
{
  std::vector<std::pair<uint8_t, uint8_t>> Keys; // usage, modifier bit
  for (uint8_t Usage = 0x04; Usage <= 0x65; ++Usage) {
    if (Usage != 0x46 && Usage != 0x48) { // Print Screen and Pause: below
      Keys.push_back({Usage, 0});
    }
  }
  for (unsigned Bit = 0; Bit < 8; ++Bit) {
    Keys.push_back({0, static_cast<uint8_t>(1u << Bit)});
  }
  for (const auto &[Usage, Modifier] : Keys) {
    SCOPED_TRACE(testing::Message() << std::hex << "usage " << int(Usage) << " modifier " << int(Modifier));
    CommandByte(0x41); // translation on
    const auto [Set1Make, Set1Break] = PressAndRelease(Usage, Modifier);
    ASSERT_FALSE(Set1Make.empty());
    CommandByte(0x01); // translation off, set 2 after load
    const auto [Make, Break] = PressAndRelease(Usage, Modifier);
    EXPECT_EQ(Make, Set2Make(Set1Make));
    EXPECT_EQ(Break, Set2Break(Make));
    SelectSet(0x01); // untranslated set 1: the set-1 codes
    EXPECT_EQ(PressAndRelease(Usage, Modifier), std::make_pair(Set1Make, Set1Break));
    SelectSet(0x02);
  }
}

// Print Screen brings its fake shift; Pause sends its whole sequence at the
// press and nothing at the release, and with Control held it is Break.
TEST_F(ScanCodeSet2Test, PrintScreenAndPauseAsASet2KeyboardSendsThem)
{
  CommandByte(0x01);
  EXPECT_EQ(PressAndRelease(0x46), std::make_pair(Bytes{0xE0, 0x12, 0xE0, 0x7C}, Bytes{0xE0, 0xF0, 0x7C, 0xE0, 0xF0, 0x12}));
  EXPECT_EQ(PressAndRelease(0x48), std::make_pair(Bytes{0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77}, Bytes{}));
  Keys(0x01);
  Keys(0x01, {0x48});
  Keys(0x01);
  Keys(0);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x14, 0xE0, 0x7E, 0xE0, 0xF0, 0x7E, 0xF0, 0x14}));
}

TEST_F(ScanCodeSet2Test, NumLockFakeShiftAndRepeatInSet2Form)
{
  CommandByte(0x01);
  Keys(0, {0x53});
  Keys(0);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0x77, 0xF0, 0x77}));
  Keys(0, {0x4A}); // Home with Num Lock on
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xE0, 0x12, 0xE0, 0x6C}));
  for (int i = 0; i < 32; ++i) { // the timer runs since Num Lock; 500 ms
    Tick();
  }
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xE0, 0x6C})) << "a repeat is the make code alone";
  Keys(0);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xE0, 0xF0, 0x6C, 0xE0, 0xF0, 0x12}));
}

// With translation on the host gets set 1 whichever set the keyboard is in.
TEST_F(ScanCodeSet2Test, TranslationOnGivesSet1WhateverTheSet)
{
  SelectSet(0x01);
  EXPECT_EQ(PressAndRelease(0x04), std::make_pair(Bytes{0x1E}, Bytes{0x9E}));
  SelectSet(0x02);
  EXPECT_EQ(PressAndRelease(0x58), std::make_pair(Bytes{0xE0, 0x1C}, Bytes{0xE0, 0x9C}));
}

TEST_F(ScanCodeSet2Test, SelectAnswersAndResetGoesBackToSet2)
{
  Data(0xF0);
  Data(0x00);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA, 0x02}));
  SelectSet(0x01);
  Data(0xF0);
  Data(0x00);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFA, 0x01}));
  Data(0xF0);
  Data(0x03); // no set 3: refused, set unchanged
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xFE}));
  EXPECT_EQ(gKbcDevice.KbdScanCodeSet, 1);
  Data(0xFF);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xAA}));
  EXPECT_EQ(gKbcDevice.KbdScanCodeSet, 2);
}

// The keyboard's identity is AB 83; the translation shows it as AB 41.
TEST_F(ScanCodeSet2Test, IdentityIsTranslatedOnlyWithTranslationOn)
{
  Data(0xF2);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xAB, 0x41}));
  CommandByte(0x00);
  Data(0xF2);
  EXPECT_EQ(KeyboardBytes(), (Bytes{0xFA, 0xAB, 0x83}));
}

} // namespace
