// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a legacy keyboard handler makes of the scan codes it reads: set-1
// make and break codes turned into text on a US layout, with both shift
// keys, caps lock and num lock, the E0 prefix of the extended keys and the
// E1 prefix of Pause. Keys without a character (function keys, arrows,
// Ctrl, Alt, GUI, Esc) add nothing; Ctrl and Alt do not change characters.
#pragma once

#include <cstdint>
#include <string>

namespace vp {

class Set1Decoder {
public:
  void Feed(uint8_t Code);
  // 0xFA and 0xFE, which the host takes for replies wherever they come.
  static bool IsReply(uint8_t Code);
  const std::string &Text() const { return Decoded; }
  void Clear();

private:
  void Make(uint8_t Code);
  void Extended(uint8_t Code);
  bool Shifted() const { return LeftShift || RightShift; }

  std::string Decoded;
  bool AfterE0 = false;
  unsigned PauseBytesLeft = 0; // the bytes that follow E1
  bool LeftShift = false;
  bool RightShift = false;
  bool CapsLock = false;
  bool NumLock = false;
  bool CapsHeld = false; // a held lock key repeats: only its first make toggles
  bool NumHeld = false;
};

} // namespace vp
