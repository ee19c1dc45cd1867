// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads a fuzz input as a stream of small values; past its end every read
// gives zero, so any byte string is a whole input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

class FuzzInput {
public:
  FuzzInput(const uint8_t *Data, size_t Size) : Data(Data), Size(Size) {}

  bool More() const { return At < Size; }
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t Dword() { return static_cast<uint32_t>(Word() | (static_cast<uint32_t>(Word()) << 16)); }
  uint64_t Qword() { return Dword() | (static_cast<uint64_t>(Dword()) << 32); }
  // A value below Count (Count > 0).
  unsigned Below(unsigned Count) { return Byte() % Count; }
  std::vector<uint8_t> Bytes(size_t Count)
  {
    std::vector<uint8_t> Taken;
    while (Count-- > 0) {
      Taken.push_back(Byte());
    }
    return Taken;
  }

private:
  const uint8_t *Data;
  size_t Size;
  size_t At = 0;
};

} // namespace fuzz
