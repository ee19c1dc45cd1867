// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a command found: printed after "->" on its result line and checked
// against the line's expectation. The kind says how an expected value is
// read: numbers compare by value, words case-insensitively, lists word by
// word ("-" is the empty list), key=value words also on a subset of keys,
// byte lists with bare two-digit hexadecimal, strings exactly, statuses by
// EFI name or number.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Scenario/ScenarioLine.h"

namespace vp::scenario {

class Value {
public:
  enum class Kind {
    None,
    Words,
    Bytes,
    Fields,
    Text,
    Status
  };

  static Value None() { return Value(Kind::None); }
  static Value Word(const std::string &Text) { return Words({Text}); }
  static Value Words(std::vector<std::string> Items);
  static Value Sentence(const std::string &Text); // words split at blanks
  static Value Hex(uint64_t Number, int Digits = 2);
  static Value Decimal(uint64_t Number);
  static Value Bytes(const std::vector<uint8_t> &Bytes);
  static Value Fields(const std::vector<std::pair<std::string, std::string>> &Pairs);
  static Value FieldsOf(const std::string &Summary); // "key=value key=value" text
  static Value Text(const std::string &Text);
  static Value Status(uint64_t Status);

  Kind What() const { return Shape; }
  std::string Print() const;

  // True when Expected describes this value. Throws UsageError when
  // Expected cannot be read as a value of this kind.
  bool Holds(const std::vector<Token> &Expected) const;

private:
  explicit Value(Kind Shape) : Shape(Shape) {}
  bool HoldsWords(const std::vector<Token> &Expected) const;
  bool HoldsFields(const std::vector<Token> &Expected) const;

  Kind Shape;
  std::vector<std::string> Items; // words; "key=value" for fields
  std::vector<uint8_t> Data;
  std::string String;
  uint64_t Code = 0;
};

// Word equality of the comparison rules: numbers by value (either may be
// negative), "a:b:c" part by part, key=value by key and value, otherwise
// case-insensitively.
bool SameWord(const std::string &A, const std::string &B);

} // namespace vp::scenario
