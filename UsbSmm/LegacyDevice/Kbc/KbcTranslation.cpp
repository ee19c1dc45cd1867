// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The controller's translation of the keyboard's set-2 codes into set 1,
  with bit 6 of the command byte set, as an 8042 does it: each code byte
  through a fixed table, and F0 not passed on but setting bit 7 of the byte
  after it. Set 1 is therefore by construction what a real keyboard gives
  through a real controller, prefixes and fake shifts included.

  A keyboard's own set 1 (after 0xF0 0x01) is by its design this same
  translation of its set 2, so the table makes that form too.
**/
#include "Kbc.h"
#include "ReportTranslation.h"

// Entry c is the set-1 code of set-2 code c. The codes that no key of a
// PC keyboard sends keep their place in the table as the controller has it
// (0x00, the overrun code, becomes FF).
constexpr UINT8  KbcTranslationTable[KbcTranslationEntries] = {
  //  x0    x1    x2    x3    x4    x5    x6    x7    x8    x9    xA    xB    xC    xD    xE    xF
  0xFF, 0x43, 0x41, 0x3F, 0x3D, 0x3B, 0x3C, 0x58, 0x64, 0x44, 0x42, 0x40, 0x3E, 0x0F, 0x29, 0x59,   // 0x
  0x65, 0x38, 0x2A, 0x70, 0x1D, 0x10, 0x02, 0x5A, 0x66, 0x71, 0x2C, 0x1F, 0x1E, 0x11, 0x03, 0x5B,   // 1x
  0x67, 0x2E, 0x2D, 0x20, 0x12, 0x05, 0x04, 0x5C, 0x68, 0x39, 0x2F, 0x21, 0x14, 0x13, 0x06, 0x5D,   // 2x
  0x69, 0x31, 0x30, 0x23, 0x22, 0x15, 0x07, 0x5E, 0x6A, 0x72, 0x32, 0x24, 0x16, 0x08, 0x09, 0x5F,   // 3x
  0x6B, 0x33, 0x25, 0x17, 0x18, 0x0B, 0x0A, 0x60, 0x6C, 0x34, 0x35, 0x26, 0x27, 0x19, 0x0C, 0x61,   // 4x
  0x6D, 0x73, 0x28, 0x74, 0x1A, 0x0D, 0x62, 0x6E, 0x3A, 0x36, 0x1C, 0x1B, 0x75, 0x2B, 0x63, 0x76,   // 5x
  0x55, 0x56, 0x77, 0x78, 0x79, 0x7A, 0x0E, 0x7B, 0x7C, 0x4F, 0x7D, 0x4B, 0x47, 0x7E, 0x7F, 0x6F,   // 6x
  0x52, 0x53, 0x50, 0x4C, 0x4D, 0x48, 0x01, 0x45, 0x57, 0x4E, 0x51, 0x4A, 0x37, 0x49, 0x46, 0x54,   // 7x
};

static_assert (sizeof (KbcTranslationTable) == 128, "one entry per set-2 code 0x00-0x7F");

namespace {

enum : UINT8 {
  Set1F7    = 0x41,
  Set1SysRq = 0x54,
};

// The set-1 byte the controller makes of one set-2 byte, after an F0
// (BreakMask KeyBreak) or not (KeyMake). Above the table it translates the
// two key codes; the other bytes there (E0, E1) pass unchanged.
UINT8
Set1Byte (UINT8 Byte, UINT8 BreakMask)
{
  if (Byte < KbcTranslationEntries) {
    return (UINT8)(KbcTranslationTable[Byte] | BreakMask);
  }
  if (Byte == Set2F7) {
    return (UINT8)(Set1F7 | BreakMask);
  }
  if (Byte == Set2SysRq) {
    return (UINT8)(Set1SysRq | BreakMask);
  }
  return Byte;
}

} // namespace

UINTN
KbcTranslateCode (
  IN OUT UINT8  *Code,
  IN     UINTN  Length
  )
{
  UINTN Out       = 0;
  UINT8 BreakMask = KeyMake;

  // A byte is never written before it has been read: Out <= In.
  for (UINTN In = 0; In < Length; In++) {
    if (Code[In] == Set2BreakPrefix) {
      BreakMask = KeyBreak;
      continue;
    }
    Code[Out++] = Set1Byte (Code[In], BreakMask);
    BreakMask   = KeyMake;
  }
  return Out;
}
