// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PS/2 side of the fixture: what the host reads and from which side, and
// the two callers of the translation played here without the USB world: a
// USB keyboard's completion (its own previous report, kept only when the
// translation takes the report as the keys' state) and the repeat timer's
// tick, as the module's own completion and tick run them.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "FakeUsbKeyboard.h"
#include "KbcFixture.h"
#include "LegacyKeyboardMouse.h"
#include "ReportTranslation.h"

struct HostByte {
  uint8_t Value;
  bool FromAux;
  bool operator==(const HostByte &) const = default;
};

inline std::ostream &operator<<(std::ostream &Out, const HostByte &Byte)
{
  static const char Digits[] = "0123456789ABCDEF";
  return Out << (Byte.FromAux ? "A:" : "K:") << Digits[Byte.Value >> 4] << Digits[Byte.Value & 0xF];
}

using Report = std::array<uint8_t, 8>;

class Ps2Fixture : public KbcFixture {
protected:
  // A keyboard connected through the USB keyboard code, so LED bytes reach it.
  void PresentKeyboard() { ASSERT_EQ(UsbKeyboard.Connect(Vp), EFI_SUCCESS); }
  unsigned RepeatTimerStarts() const { return RepeatHc.Starts(); }

  // Reads port 0x60 while bytes come, noting the side that status bit 5 shows.
  std::vector<HostByte> DrainSides(unsigned Limit = 512)
  {
    std::vector<HostByte> Bytes;
    uint8_t Status = 0;
    while (Limit-- > 0 && AwaitByte(&Status)) {
      Bytes.push_back({In(0x60), (Status & KbcStatusAuxData) != 0});
    }
    return Bytes;
  }

  // One completion of the keyboard's interrupt transfer with this report.
  bool KeyReport(const Report &Keys)
  {
    std::copy(Keys.begin(), Keys.end(), gLegacyReports.CurrentReport);
    std::copy(LastReport.begin(), LastReport.end(), gLegacyReports.PreviousReport);
    const bool KeyState = TranslateKeyboardReport() != 0;
    if (KeyState) {
      LastReport = Keys;
    }
    return KeyState;
  }

  // The keyboard's report with these modifier bits and keys, slot 0 first.
  bool Keys(uint8_t Modifiers, std::initializer_list<uint8_t> Usages = {})
  {
    Report Keys = {Modifiers, 0, 0, 0, 0, 0, 0, 0};
    size_t Slot = 2;
    for (uint8_t Usage : Usages) {
      Keys.at(Slot++) = Usage;
    }
    return KeyReport(Keys);
  }

  // One completion of the mouse's interrupt transfer.
  void MouseReport(uint8_t Buttons, uint8_t X, uint8_t Y)
  {
    gLegacyReports.CurrentReport[0] = Buttons;
    gLegacyReports.CurrentReport[1] = X;
    gLegacyReports.CurrentReport[2] = Y;
    TranslateMouseReport();
  }

  // One tick of the repeat timer at its usual period, TickMicroseconds of
  // virtual time after the last, if it runs; false when it is stopped. It
  // stops when no key repeats and no byte is held back.
  bool Tick()
  {
    if (gTypematic.RepeatTickCount == 0) {
      return false;
    }
    Vp.Time.Advance(TickMicroseconds);
    gTypematic.RepeatTickCount += 1;
    gTypematic.RepeatWanted = 0;
    TypematicTick();
    KbcRetryHeldBack();
    if (gTypematic.RepeatWanted == 0 && !KbcByteHeldBack()) {
      gTypematic.RepeatTickCount = 0;
      gRepeatTimer.ShortPeriod = 0;
    }
    return true;
  }

  // Data bytes the host reads, all from the keyboard side.
  std::vector<uint8_t> KeyboardBytes()
  {
    std::vector<uint8_t> Bytes;
    for (const HostByte &Byte : DrainSides()) {
      EXPECT_FALSE(Byte.FromAux) << "a keyboard code came from the mouse side";
      Bytes.push_back(Byte.Value);
    }
    return Bytes;
  }

  // A device command written to port 0x60, routed to the mouse with 0xD4.
  void ToMouse(std::initializer_list<uint8_t> Bytes)
  {
    for (uint8_t Byte : Bytes) {
      Out(0x64, 0xD4);
      Out(0x60, Byte);
    }
  }

  // The host-controller driver decides the timer's period (8 to 16 ms).
  uint64_t TickMicroseconds = 16000;
  Report LastReport = {};
  FakeUsbKeyboard UsbKeyboard;
  FakeRepeatTimerHc RepeatHc;
};
