// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PS/2 initialisation a BIOS runs before it boots: controller tests, the
// command byte, the keyboard and the mouse brought up and configured, then
// both interrupts enabled. Interrupts are off meanwhile, as in a BIOS, and
// every reply is awaited by polling the status port a bounded number of
// times, checking that it comes from the side it belongs to.
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "LegacyHost/InitRun.h"
#include "LegacyHost/LegacyHost.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {


constexpr uint8_t CommandByteDuringInit = 0x44; // translate, system flag; both IRQs off, both interfaces on
constexpr uint8_t CommandByteTranslate = 0x40;
constexpr uint8_t KeyboardIdTranslated = 0x41; // AB 41 through the translation, AB 83 without
constexpr uint8_t KeyboardIdNative = 0x83;
constexpr uint8_t CommandByteIrqs = 0x03;    // IRQ1 and IRQ12 enable
constexpr uint8_t TypematicAtDefault = 0x20; // 500 ms delay, 30 characters per second
constexpr uint8_t MouseSampleRate = 100;
constexpr uint8_t MouseResolution = 3; // 8 counts per millimetre

// Untranslated, the host also asks the keyboard for set 2 and expects the
// keyboard's own identity.
std::vector<Step> BiosSteps(InitRun &Run, bool Translated)
{
  const uint8_t Leds = Run.LedsFromBda();
  char LedName[32];
  std::snprintf(LedName, sizeof LedName, "keyboard LEDs 0xed 0x%02x", Leds);
  const uint8_t CommandByte = Translated ? CommandByteDuringInit : CommandByteDuringInit & ~CommandByteTranslate;
  char CommandByteName[32];
  std::snprintf(CommandByteName, sizeof CommandByteName, "command byte 0x60 0x%02x", CommandByte);
  const uint8_t KeyboardId = Translated ? KeyboardIdTranslated : KeyboardIdNative;
  std::vector<Step> Steps = {
    {"controller self-test 0xaa", [](InitRun &R) { return R.Controller(0xAA) && R.Expect(Side::Keyboard, {0x55}); }},
    {"keyboard interface test 0xab", [](InitRun &R) { return R.Controller(0xAB) && R.Expect(Side::Keyboard, {0x00}); }},
    {CommandByteName, [CommandByte](InitRun &R) {
       return R.Controller(0x60) && R.Data(CommandByte) && R.Controller(0x20) && R.Expect(Side::Keyboard, {CommandByte});
     }},
    {"keyboard reset 0xff", [](InitRun &R) { return R.Data(0xFF) && R.Expect(Side::Keyboard, {0xFA, 0xAA}); }},
    {"keyboard identify 0xf2", [KeyboardId](InitRun &R) {
       return R.Data(0xF2) && R.Expect(Side::Keyboard, {0xFA, 0xAB, KeyboardId});
     }},
    {LedName, [Leds](InitRun &R) {
       return R.Data(0xED) && R.Expect(Side::Keyboard, {0xFA}) && R.Data(Leds) && R.Expect(Side::Keyboard, {0xFA});
     }},
    {"typematic rate 0xf3 0x20", [](InitRun &R) {
       return R.Data(0xF3) && R.Expect(Side::Keyboard, {0xFA}) && R.Data(TypematicAtDefault) &&
              R.Expect(Side::Keyboard, {0xFA});
     }},
    {"keyboard enable 0xf4", [](InitRun &R) { return R.Data(0xF4) && R.Expect(Side::Keyboard, {0xFA}); }},
    {"mouse reset 0xd4 0xff", [](InitRun &R) { return R.Mouse(0xFF) && R.Expect(Side::Mouse, {0xFA, 0xAA, 0x00}); }},
    {"mouse identify 0xd4 0xf2", [](InitRun &R) { return R.Mouse(0xF2) && R.Expect(Side::Mouse, {0xFA, 0x00}); }},
    {"mouse defaults 0xd4 0xf6", [](InitRun &R) { return R.Mouse(0xF6) && R.Expect(Side::Mouse, {0xFA}); }},
    {"mouse sample rate 0xd4 0xf3 100", [](InitRun &R) {
       return R.Mouse(0xF3) && R.Expect(Side::Mouse, {0xFA}) && R.Mouse(MouseSampleRate) && R.Expect(Side::Mouse, {0xFA});
     }},
    {"mouse resolution 0xd4 0xe8 3", [](InitRun &R) {
       return R.Mouse(0xE8) && R.Expect(Side::Mouse, {0xFA}) && R.Mouse(MouseResolution) && R.Expect(Side::Mouse, {0xFA});
     }},
    {"mouse enable 0xd4 0xf4", [](InitRun &R) { return R.Mouse(0xF4) && R.Expect(Side::Mouse, {0xFA}); }},
    {"IRQ1 and IRQ12 on in the command byte", [](InitRun &R) {
       uint8_t CommandByte = 0;
       if (!(R.Controller(0x20) && R.ReadReply(CommandByte))) {
         return false;
       }
       const uint8_t Enabled = static_cast<uint8_t>(CommandByte | CommandByteIrqs);
       return R.Controller(0x60) && R.Data(Enabled) && R.Controller(0x20) && R.Expect(Side::Keyboard, {Enabled});
     }},
  };
  if (!Translated) {
    Steps.insert(Steps.begin() + 5, Step{"scan-code set 2 0xf0 0x02", [](InitRun &R) {
                                           return R.Data(0xF0) && R.Expect(Side::Keyboard, {0xFA}) && R.Data(0x02) && R.Expect(Side::Keyboard, {0xFA});
                                         }});
  }
  return Steps;
}

} // namespace

std::string LegacyHost::Initialise(const std::function<void(const std::string &)> &Report)
{
  // Without the traps every poll reads 0xff: say why, not what the polls saw.
  if (const std::string Why = NotTrapped(); !Why.empty()) {
    Report("flush output buffer: " + Why);
    return "flush output buffer: " + Why;
  }
  InitRunning = true;
  InitRun Run(*this, Vp);
  Report("flush output buffer -> " + ByteList(Run.Flush()));
  const std::string Failed = RunSteps(Run, BiosSteps(Run, Translated), Report);
  InitRunning = false;
  ServiceInterrupts();
  return Failed;
}

} // namespace vp
