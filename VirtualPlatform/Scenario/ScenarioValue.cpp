// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Scenario/ScenarioValue.h"

#include <cctype>
#include <optional>

#include "Scenario/ScenarioError.h"
#include "Scenario/ScenarioNumbers.h"

namespace vp::scenario {

namespace {

// A number with an optional minus sign, as (negative, magnitude).
std::optional<std::pair<bool, uint64_t>> SignedNumber(const std::string &Text)
{
  const bool Negative = !Text.empty() && Text[0] == '-';
  const std::optional<uint64_t> Magnitude = ReadNumber(Negative ? Text.substr(1) : Text);
  if (!Magnitude) {
    return std::nullopt;
  }
  // Minus zero is stored as plain zero, so "-0" equals "0". "0x10" and "16" both become (false,
  // 16).
  return std::make_pair(Negative && *Magnitude != 0, *Magnitude);
}

// Empty parts are kept: "a::b" gives three parts, and an empty text gives one empty part. SameWord
// needs this to compare parts by position.
std::vector<std::string> SplitAt(const std::string &Text, char Separator)
{
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (size_t End = Text.find(Separator); End != std::string::npos; End = Text.find(Separator, Start)) {
    Parts.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  Parts.push_back(Text.substr(Start));
  return Parts;
}

std::string KeyOf(const std::string &Field)
{
  // Without a '=' find returns npos, and the whole text is the key.
  return Field.substr(0, Field.find('='));
}

bool IsField(const Token &Word)
{
  const size_t Equals = Word.Text.find('=');
  // A word such as "=5" has no key and does not count as a field; neither does a quoted word, even
  // with a '=' inside.
  return !Word.Quoted && Equals != std::string::npos && Equals > 0;
}

bool IsEmptyList(const std::vector<Token> &Expected)
{
  // A quoted "-" is an ordinary word, so a list holding just a dash can still be expected.
  return Expected.size() == 1 && !Expected[0].Quoted && Expected[0].Text == "-";
}

} // namespace

// Numbers are tried first, so "0x0A" equals "10". Other words are broken up at '=' and then at
// ':', and the pieces are compared by the same rules: "port=0:0x01" equals "PORT=0:1".
bool SameWord(const std::string &A, const std::string &B)
{
  const auto NumberA = SignedNumber(A);
  const auto NumberB = SignedNumber(B);
  if (NumberA && NumberB) {
    return *NumberA == *NumberB;
  }
  for (char Separator : {'=', ':'}) {
    // A separator found in only one of the words still enters the comparison below, which then
    // ends in false.
    if (A.find(Separator) == std::string::npos && B.find(Separator) == std::string::npos) {
      continue;
    }
    if (Separator == '=') {
      const size_t At = A.find('=');
      const size_t Bt = B.find('=');
      if (At == std::string::npos || Bt == std::string::npos) {
        return false;
      }
      // Only the first '=' divides key from value, so "a=b=c" has the key "a" and the value "b=c",
      // which the recursion divides again.
      return SameLetters(A.substr(0, At), B.substr(0, Bt)) && SameWord(A.substr(At + 1), B.substr(Bt + 1));
    }
    const std::vector<std::string> PartsA = SplitAt(A, ':');
    const std::vector<std::string> PartsB = SplitAt(B, ':');
    if (PartsA.size() != PartsB.size()) {
      return false;
    }
    for (size_t i = 0; i < PartsA.size(); ++i) {
      if (!SameWord(PartsA[i], PartsB[i])) {
        return false;
      }
    }
    return true;
  }
  return SameLetters(A, B);
}

Value Value::Words(std::vector<std::string> Items)
{
  Value Result(Kind::Words);
  Result.Items = std::move(Items);
  return Result;
}

Value Value::Sentence(const std::string &Text)
{
  std::vector<std::string> Items;
  std::string Word;
  // The added blank ends the last word, so it is stored like the others; runs of blanks produce no
  // empty words.
  for (char C : Text + " ") {
    if (std::isspace(static_cast<unsigned char>(C))) {
      if (!Word.empty()) {
        Items.push_back(Word);
      }
      Word.clear();
    } else {
      Word.push_back(C);
    }
  }
  return Words(std::move(Items));
}

Value Value::Hex(uint64_t Number, int Digits)
{
  return Word(HexNumber(Number, Digits));
}

Value Value::Decimal(uint64_t Number)
{
  return Word(std::to_string(Number));
}

Value Value::Bytes(const std::vector<uint8_t> &Bytes)
{
  Value Result(Kind::Bytes);
  Result.Data = Bytes;
  return Result;
}

Value Value::Fields(const std::vector<std::pair<std::string, std::string>> &Pairs)
{
  Value Result(Kind::Fields);
  for (const auto &[Key, Item] : Pairs) {
    // KeyOf later cuts this string at its first '=', so a key must not contain one.
    Result.Items.push_back(Key + "=" + Item);
  }
  return Result;
}

Value Value::FieldsOf(const std::string &Summary)
{
  Value Result(Kind::Fields);
  // The text is split at blanks, so a value inside the summary cannot contain any.
  Result.Items = Sentence(Summary).Items;
  return Result;
}

Value Value::Text(const std::string &Text)
{
  Value Result(Kind::Text);
  Result.String = Text;
  return Result;
}

Value Value::Status(uint64_t Status)
{
  Value Result(Kind::Status);
  Result.Code = Status;
  return Result;
}

std::string Value::Print() const
{
  switch (Shape) {
    case Kind::None: return "";
    case Kind::Bytes: return ByteWords(Data);
    case Kind::Text: return Spell(Token{String, true});
    case Kind::Status: return StatusName(Code);
    case Kind::Words:
    case Kind::Fields: {
      if (Items.empty()) {
        // The same "-" that IsEmptyList accepts, so a printed empty list can be used as an
        // expectation.
        return "-";
      }
      std::string Text;
      for (const std::string &Item : Items) {
        Text += (Text.empty() ? "" : " ") + Item;
      }
      return Text;
    }
  }
  return "";
}

bool Value::Holds(const std::vector<Token> &Expected) const
{
  switch (Shape) {
    case Kind::None:
      throw UsageError("this command gives no value to expect");
    case Kind::Text:
      if (Expected.size() != 1) {
        throw UsageError("expected one quoted string");
      }
      return Expected[0].Text == String;
    case Kind::Status: {
      if (Expected.size() != 1) {
        throw UsageError("expected one status");
      }
      std::optional<uint64_t> Wanted = StatusValue(Expected[0].Text);
      if (!Wanted && !Expected[0].Quoted) {
        Wanted = ReadNumber(Expected[0].Text);
      }
      if (!Wanted) {
        const std::string Hint = StatusSuggestion(Expected[0].Text);
        throw UsageError("'" + Spell(Expected[0]) + "' is not an EFI status name" +
                         (Hint.empty() ? "" : " (" + Hint.substr(0, Hint.size() - 1) + ")"));
      }
      return *Wanted == Code;
    }
    case Kind::Bytes: {
      std::vector<uint8_t> Wanted;
      if (!IsEmptyList(Expected)) {
        for (const Token &Word : Expected) {
          Wanted.push_back(ParseListByte(Word));
        }
      }
      return Wanted == Data;
    }
    case Kind::Fields:
      return HoldsFields(Expected);
    case Kind::Words:
      return HoldsWords(Expected);
  }
  return false;
}

bool Value::HoldsWords(const std::vector<Token> &Expected) const
{
  if (IsEmptyList(Expected)) {
    return Items.empty();
  }
  // Equal counts also keep the index into Expected within range in the loop below.
  if (Expected.size() != Items.size()) {
    return false;
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!SameWord(Items[i], Expected[i].Text)) {
      return false;
    }
  }
  return true;
}

// Only key=value words: a subset of the keys, in any order. A key that the
// value does not have is a mistake in the scenario, not a mismatch.
bool Value::HoldsFields(const std::vector<Token> &Expected) const
{
  for (const Token &Word : Expected) {
    // A single word that is not key=value turns the whole expectation into a full list, where
    // count and order matter.
    if (!IsField(Word)) {
      return HoldsWords(Expected);
    }
  }
  for (const Token &Word : Expected) {
    // With the items "a=1 b=2 c=3", the expectation "C=0x3 A=1" holds: order does not matter and b
    // is not looked at.
    const std::string Key = KeyOf(Word.Text);
    const std::string *Found = nullptr;
    for (const std::string &Item : Items) {
      if (SameLetters(KeyOf(Item), Key)) {
        // If a key occurs twice among the items, the first one is compared.
        Found = &Item;
        break;
      }
    }
    if (Found == nullptr) {
      std::string Keys;
      for (const std::string &Item : Items) {
        Keys += (Keys.empty() ? "" : ", ") + KeyOf(Item);
      }
      throw UsageError("no key '" + Key + "' in this value (keys: " + Keys + ")");
    }
    if (!SameWord(*Found, Word.Text)) {
      return false;
    }
  }
  return true;
}

} // namespace vp::scenario
