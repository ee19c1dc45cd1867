// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/ScenarioNumbers.h"

#include <cctype>
#include <cstdio>

#include "EfiStatusName.h"
#include "Scenario/ScenarioError.h"
#include "Scenario/Suggest.h"

namespace vp::scenario {

namespace {

std::string Quote(const Token &Word)
{
  return "'" + Spell(Word) + "'";
}

bool IsHexDigit(char C)
{
  return std::isxdigit(static_cast<unsigned char>(C)) != 0;
}

} // namespace

std::optional<uint64_t> ReadNumber(const std::string &Text)
{
  // A bare "0x" is too short to count as hexadecimal; it is read as decimal and fails at the x.
  const bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const size_t Start = Hex ? 2 : 0;
  if (Text.size() <= Start) {
    return std::nullopt;
  }
  uint64_t Value = 0;
  const uint64_t Base = Hex ? 16 : 10;
  for (size_t i = Start; i < Text.size(); ++i) {
    const char C = Text[i];
    uint64_t Digit = 0;
    if (C >= '0' && C <= '9') {
      Digit = static_cast<uint64_t>(C - '0');
    } else if (Hex && IsHexDigit(C)) {
      // The branch above has taken 0 to 9, so only a to f arrive here: f gives 5 + 10 = 15.
      Digit = static_cast<uint64_t>(std::tolower(static_cast<unsigned char>(C)) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Tested before multiplying, as the product itself could wrap. After 1844674407370955161 a
    // decimal digit 5 still fits and gives UINT64_MAX; a 6 lowers the bound to 1844674407370955160
    // and is refused.
    if (Value > (UINT64_MAX - Digit) / Base) {
      return std::nullopt; // does not fit 64 bits
    }
    Value = Value * Base + Digit;
  }
  return Value;
}

uint64_t ParseNumber(const Token &Word, uint64_t Max, const std::string &What)
{
  // A quoted word is text, even when it holds only digits.
  const std::optional<uint64_t> Value = Word.Quoted ? std::nullopt : ReadNumber(Word.Text);
  if (!Value) {
    throw UsageError(What + ": " + Quote(Word) + " is not a number");
  }
  if (*Value > Max) {
    // The limit is shown in decimal below 16 and in hexadecimal from there on: "0-10", but
    // "0-0xff".
    throw UsageError(What + ": " + Quote(Word) + " is out of range (0-" + (Max < 16 ? std::to_string(Max) : HexNumber(Max, 1)) + ")");
  }
  return *Value;
}

int64_t ParseSigned(const Token &Word, int64_t Min, int64_t Max, const std::string &What)
{
  const bool Negative = !Word.Quoted && !Word.Text.empty() && Word.Text[0] == '-';
  // The sign is cut off first, so "-0x10" gives -16, while a second minus is no digit and fails.
  const std::optional<uint64_t> Magnitude = Word.Quoted ? std::nullopt : ReadNumber(Negative ? Word.Text.substr(1) : Word.Text);
  if (!Magnitude) {
    throw UsageError(What + ": " + Quote(Word) + " is not a number");
  }
  // Checked before the cast and the negation, so both stay in range. INT64_MIN cannot be written,
  // because its magnitude is one over this limit.
  const bool TooBig = *Magnitude > static_cast<uint64_t>(INT64_MAX);
  const int64_t Value = TooBig ? 0 : (Negative ? -static_cast<int64_t>(*Magnitude) : static_cast<int64_t>(*Magnitude));
  if (TooBig || Value < Min || Value > Max) {
    throw UsageError(What + ": " + Quote(Word) + " is out of range (" + std::to_string(Min) + " to " + std::to_string(Max) + ")");
  }
  return Value;
}

uint64_t ParseDuration(const Token &Word)
{
  const std::string &Text = Word.Text;
  size_t Digits = 0;
  while (Digits < Text.size() && Text[Digits] >= '0' && Text[Digits] <= '9') {
    ++Digits;
  }
  // All that follows the decimal digits must be the unit, so "1.5s" (unit ".5s") and "0x10us"
  // (unit "x10us") are refused.
  const std::string Unit = Text.substr(Digits);
  // 0 marks an unknown unit. Units are matched in lower case only.
  const uint64_t Scale = Unit == "us" ? 1 : (Unit == "ms" ? 1000 : (Unit == "s" ? 1000000 : 0));
  const std::optional<uint64_t> Count = Digits > 0 && !Word.Quoted ? ReadNumber(Text.substr(0, Digits)) : std::nullopt;
  if (Scale == 0 || !Count) {
    throw UsageError(Quote(Word) + " is not a duration (500us, 20ms, 2s)");
  }
  // Divides the limit instead of multiplying the count, so a huge count cannot wrap around and
  // pass.
  if (*Count > MaxWaitMicroseconds / Scale) {
    throw UsageError(Quote(Word) + " is over the limit of " + std::to_string(MaxWaitMicroseconds / 1000000) +
                     "s for one command (ten minutes of virtual time; wait in steps for more)");
  }
  return *Count * Scale;
}

uint8_t ParseListByte(const Token &Word)
{
  // Exactly two hex digits are a hexadecimal byte even without 0x: "10" is 16. Other lengths
  // follow the usual number rules, so "010" is 10 and "100" is 100. Both digits are checked first,
  // so ReadNumber always has a value here.
  if (!Word.Quoted && Word.Text.size() == 2 && IsHexDigit(Word.Text[0]) && IsHexDigit(Word.Text[1])) {
    return static_cast<uint8_t>(*ReadNumber("0x" + Word.Text));
  }
  return static_cast<uint8_t>(ParseNumber(Word, 0xFF, "byte"));
}

bool ParseOnOff(const Token &Word, const std::string &What)
{
  // Unlike the number parsers, this does not look at Quoted, so a quoted on or off is accepted
  // too.
  if (SameLetters(Word.Text, "on")) {
    return true;
  }
  if (SameLetters(Word.Text, "off")) {
    return false;
  }
  throw UsageError(What + ": " + Quote(Word) + " is neither on nor off");
}

std::string HexNumber(uint64_t Value, int Digits)
{
  char Text[24];
  // Digits is a minimum width: 0x2c with 4 gives "0x002c", and longer values are not cut. The
  // buffer has room for the prefix and all 16 digits of a 64-bit value.
  std::snprintf(Text, sizeof Text, "0x%0*llx", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string HexByte(uint8_t Value)
{
  char Text[4];
  std::snprintf(Text, sizeof Text, "%02x", Value);
  return Text;
}

std::string ByteWords(const std::vector<uint8_t> &Bytes)
{
  if (Bytes.empty()) {
    return "-";
  }
  std::string Text;
  for (uint8_t Byte : Bytes) {
    Text += (Text.empty() ? "" : " ") + HexByte(Byte);
  }
  return Text;
}

std::string DurationText(uint64_t Microseconds)
{
  char Text[40];
  // The decimals keep every microsecond: 999 gives "999us", 1500 "1.500ms" and 2000000
  // "2.000000s". ParseDuration does not read the fractional forms back.
  if (Microseconds < 1000) {
    std::snprintf(Text, sizeof Text, "%lluus", static_cast<unsigned long long>(Microseconds));
  } else if (Microseconds < 1000000) {
    std::snprintf(Text, sizeof Text, "%.3fms", static_cast<double>(Microseconds) / 1e3);
  } else {
    std::snprintf(Text, sizeof Text, "%.6fs", static_cast<double>(Microseconds) / 1e6);
  }
  return Text;
}

std::string StatusName(uint64_t Status)
{
  return EfiStatusName(Status);
}

std::optional<uint64_t> StatusValue(const std::string &Name)
{
  return EfiStatusValue(Name);
}

std::string StatusSuggestion(const std::string &Word)
{
  // The named statuses: success, the warnings, the error codes and the
  // interrupt statuses an SMM core takes from a handler.
  static const std::vector<std::string> Names = [] {
    std::vector<EFI_STATUS> Values = {EFI_SUCCESS, EFI_INTERRUPT_PENDING, EFI_WARN_INTERRUPT_SOURCE_PENDING,
                                      EFI_WARN_INTERRUPT_SOURCE_QUIESCED};
    // Tries each code both as a warning and as an error; the EFI_ test below drops values whose
    // name lacks that prefix.
    for (EFI_STATUS Code = 1; Code < 64; ++Code) {
      Values.push_back(Code);
      Values.push_back(ENCODE_ERROR(Code));
    }
    std::vector<std::string> Known;
    for (EFI_STATUS Value : Values) {
      if (const std::string Name = EfiStatusName(Value); Name.rfind("EFI_", 0) == 0) {
        Known.push_back(Name);
      }
    }
    return Known;
  }();
  const std::string Hint = DidYouMean(Word, Names);
  // A word that already begins with EFI_ gains nothing from a second prefix, so its hint is final
  // even when empty.
  if (!Hint.empty() || SameLetters(Word.substr(0, 4), "EFI_")) {
    return Hint;
  }
  // "NOT_FOUND" is found here as EFI_NOT_FOUND. The last return handles a word that is both
  // misspelt and without its prefix.
  if (const std::optional<EFI_STATUS> Exact = EfiStatusValue("EFI_" + Word)) {
    return "did you mean '" + EfiStatusName(*Exact) + "'? "; // the prefix left out
  }
  return DidYouMean("EFI_" + Word, Names);
}

} // namespace vp::scenario
