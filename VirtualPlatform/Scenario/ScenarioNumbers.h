// SPDX-License-Identifier: BSD-2-Clause-Patent
// The value syntax of scenario words: numbers (0x hexadecimal, else
// decimal), signed numbers, durations (500us, 20ms, 2s), bytes of a byte
// list (a bare two-digit word is hexadecimal there) and EFI status names.
// Every parser throws UsageError naming what it wanted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Scenario/ScenarioLine.h"

namespace vp::scenario {

constexpr uint64_t MaxWaitMicroseconds = 600ULL * 1000 * 1000; // ten minutes of virtual time

// A number if Text is one (hexadecimal with 0x, else decimal), without range checks.
std::optional<uint64_t> ReadNumber(const std::string &Text);

uint64_t ParseNumber(const Token &Word, uint64_t Max, const std::string &What);
int64_t ParseSigned(const Token &Word, int64_t Min, int64_t Max, const std::string &What);
uint64_t ParseDuration(const Token &Word);
uint8_t ParseListByte(const Token &Word);
bool ParseOnOff(const Token &Word, const std::string &What);

std::string HexNumber(uint64_t Value, int Digits = 2);
std::string HexByte(uint8_t Value);                       // two digits, no prefix
std::string ByteWords(const std::vector<uint8_t> &Bytes); // "fa aa", or "-" when empty
std::string DurationText(uint64_t Microseconds);

// EFI status names: the UEFI error and warning codes and EFI_INTERRUPT_PENDING.
std::string StatusName(uint64_t Status);
std::optional<uint64_t> StatusValue(const std::string &Name);
// "did you mean 'EFI_SUCCESS'? " for a word near a status name (the EFI_
// prefix may be left out), else "".
std::string StatusSuggestion(const std::string &Word);

} // namespace vp::scenario
