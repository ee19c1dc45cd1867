// SPDX-License-Identifier: BSD-2-Clause-Patent
// The probe and set-up an OS kernel's PS/2 drivers run when they take the
// controller over from the firmware: a bounded flush (at most 16 reads, 50 us
// apart; a buffer that stays full means no controller), the command byte
// read and written back with both interfaces disabled and both interrupts
// off, the auxiliary port probed with the loopback command 0xd3 0x5a (0xa9
// if the loopback fails), the interface disable and enable checked, the
// keyboard identified (and, direct, put in set 2), the mouse disabled,
// reset, identified and set up; then both interfaces and interrupts on, and
// from then on one read of port 0x60 per interrupt, then the
// end-of-interrupt. Polls wait 50 us each, up to half a second per byte.
//
// The keys typed before the set-up are kept: what the flush reads goes to
// the host's input, and the keyboard is neither reset nor disabled (both
// would drop what it holds), its interface only, in the command byte.
#include "LegacyHost/InitRun.h"
#include "LegacyHost/LegacyHost.h"

namespace vp {

namespace {

constexpr unsigned OsPollLimit = 10000; // 10000 polls 50 us apart: half a second
constexpr uint64_t OsPollWait = 50;
constexpr uint8_t CommandByteInterfacesOff = 0x30;
constexpr uint8_t CommandByteIrqs = 0x03;
constexpr uint8_t CommandByteTranslate = 0x40;
constexpr uint8_t LoopbackProbe = 0x5A;

std::string Hex(uint8_t Byte)
{
  return "0x" + ByteList({Byte});
}

std::vector<Step> OsSteps(bool Direct, uint8_t &CommandByte)
{
  std::vector<Step> Steps = {
    {"read the command byte 0x20", [&CommandByte](InitRun &R) { return R.Controller(0x20) && R.ReadReply(CommandByte); }},
    {"interfaces off, interrupts off in the command byte", [Direct, &CommandByte](InitRun &R) {
       CommandByte = static_cast<uint8_t>((CommandByte | CommandByteInterfacesOff) & ~CommandByteIrqs);
       CommandByte = Direct ? static_cast<uint8_t>(CommandByte & ~CommandByteTranslate) : static_cast<uint8_t>(CommandByte | CommandByteTranslate);
       return R.Controller(0x60) && R.Data(CommandByte) && R.Controller(0x20) && R.Expect(Side::Keyboard, {CommandByte});
     }},
    {"aux loopback 0xd3 0x5a", [](InitRun &R) {
       if (R.Controller(0xD3) && R.Data(LoopbackProbe) && R.Expect(Side::Mouse, {LoopbackProbe})) {
         return true;
       }
       R.Replies.clear();
       return R.Controller(0xA9) && R.Expect(Side::Mouse, {0x00});
     }},
    {"aux disable 0xa7 and enable 0xa8 seen in the command byte", [](InitRun &R) {
       uint8_t Disabled = 0;
       uint8_t Enabled = 0;
       if (!(R.Controller(0xA7) && R.Controller(0x20) && R.ReadReply(Disabled) && R.Controller(0xA8) &&
             R.Controller(0x20) && R.ReadReply(Enabled) && R.Controller(0xA7))) {
         return false;
       }
       if ((Disabled & 0x20) == 0 || (Enabled & 0x20) != 0) {
         R.Failure = "bit 5 of the command byte did not follow: " + Hex(Disabled) + " " + Hex(Enabled);
         return false;
       }
       return true;
     }},
    {Direct ? "keyboard identify 0xf2 (untranslated: ab 83)" : "keyboard identify 0xf2", [Direct](InitRun &R) {
       return R.Data(0xF2) && R.Expect(Side::Keyboard, {0xFA, 0xAB, static_cast<uint8_t>(Direct ? 0x83 : 0x41)});
     }},
    {"keyboard LEDs off 0xed 0x00", [](InitRun &R) {
       return R.Data(0xED) && R.Expect(Side::Keyboard, {0xFA}) && R.Data(0x00) && R.Expect(Side::Keyboard, {0xFA});
     }},
    {"mouse disable 0xd4 0xf5", [](InitRun &R) { return R.Mouse(0xF5) && R.Expect(Side::Mouse, {0xFA}); }},
    {"mouse reset 0xd4 0xff", [](InitRun &R) { return R.Mouse(0xFF) && R.Expect(Side::Mouse, {0xFA, 0xAA, 0x00}); }},
    {"mouse identify 0xd4 0xf2", [](InitRun &R) { return R.Mouse(0xF2) && R.Expect(Side::Mouse, {0xFA, 0x00}); }},
    {"mouse status 0xd4 0xe9 (reset: 00 02 64)", [](InitRun &R) {
       return R.Mouse(0xE9) && R.Expect(Side::Mouse, {0xFA, 0x00, 0x02, 0x64});
     }},
    {"mouse rate 100, resolution 3, scaling 1:1", [](InitRun &R) {
       return R.Mouse(0xF3) && R.Expect(Side::Mouse, {0xFA}) && R.Mouse(100) && R.Expect(Side::Mouse, {0xFA}) &&
              R.Mouse(0xE8) && R.Expect(Side::Mouse, {0xFA}) && R.Mouse(0x03) && R.Expect(Side::Mouse, {0xFA}) &&
              R.Mouse(0xE6) && R.Expect(Side::Mouse, {0xFA});
     }},
    {"mouse enable 0xd4 0xf4", [](InitRun &R) { return R.Mouse(0xF4) && R.Expect(Side::Mouse, {0xFA}); }},
    {"interfaces on, IRQ1 and IRQ12 on in the command byte", [&CommandByte](InitRun &R) {
       CommandByte = static_cast<uint8_t>((CommandByte & ~CommandByteInterfacesOff) | CommandByteIrqs);
       return R.Controller(0x60) && R.Data(CommandByte);
     }},
  };
  if (Direct) {
    Steps.insert(Steps.begin() + 5, Step{"scan-code set 2 0xf0 0x02", [](InitRun &R) {
                                           return R.Data(0xF0) && R.Expect(Side::Keyboard, {0xFA}) && R.Data(0x02) && R.Expect(Side::Keyboard, {0xFA});
                                         }});
  }
  return Steps;
}

} // namespace

std::string LegacyHost::OsInitialise(bool Direct, const std::function<void(const std::string &)> &Report)
{
  InitRunning = true;
  Interrupts = false;
  InitRun Run(*this, Vp, OsPollLimit, OsPollWait);
  bool StillFull = false;
  std::vector<bool> FromAux;
  const std::vector<uint8_t> Flushed = Run.Flush(&StillFull, &FromAux);
  Report("flush, at most 16 reads 50 us apart -> " + ByteList(Flushed));
  std::string Failed;
  if (StillFull) {
    const std::string Why = NotTrapped();
    Failed = "flush: no controller found, the output buffer stays full after 16 reads" +
             (Why.empty() ? std::string() : " (" + Why + ")");
    Report(Failed);
  } else {
    for (size_t Index = 0; Index < Flushed.size(); ++Index) {
      Record(Flushed[Index], FromAux[Index]); // type-ahead is input, not noise
    }
    uint8_t CommandByte = 0;
    Failed = RunSteps(Run, OsSteps(Direct, CommandByte), Report);
  }
  InitRunning = false;
  if (Failed.empty()) {
    Translated = !Direct;
    Interrupts = true;
    ServiceInterrupts();
  }
  return Failed;
}

} // namespace vp
