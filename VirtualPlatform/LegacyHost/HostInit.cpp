// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PS/2 initialisation a BIOS runs before it boots: controller tests, the
// command byte, the keyboard and the mouse brought up and configured, then
// both interrupts enabled. Interrupts are off meanwhile, as in a BIOS, and
// every reply is awaited by polling the status port a bounded number of
// times, checking that it comes from the side it belongs to.
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "LegacyHost/LegacyHost.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

constexpr uint16_t DataPort = 0x60;
constexpr uint16_t CommandPort = 0x64;
constexpr unsigned PollLimit = 1000;          // status reads per awaited byte
constexpr unsigned FlushLimit = 16;

constexpr uint8_t CommandByteDuringInit = 0x44;   // translate, system flag; both IRQs off, both interfaces on
constexpr uint8_t CommandByteTranslate = 0x40;
constexpr uint8_t KeyboardIdTranslated = 0x41;    // AB 41 through the translation, AB 83 without
constexpr uint8_t KeyboardIdNative = 0x83;
constexpr uint8_t CommandByteIrqs = 0x03;         // IRQ1 and IRQ12 enable
constexpr uint8_t TypematicAtDefault = 0x20;      // 500 ms delay, 30 characters per second
constexpr uint8_t MouseSampleRate = 100;
constexpr uint8_t MouseResolution = 3;            // 8 counts per millimetre
constexpr uint64_t BdaKeyboardFlags = 0x417;

enum class Side { Keyboard, Mouse };

std::string ByteList(const std::vector<uint8_t> &Bytes)
{
  if (Bytes.empty()) {
    return "-";
  }
  std::string Text;
  for (uint8_t Byte : Bytes) {
    char Hex[4];
    std::snprintf(Hex, sizeof Hex, "%02x", Byte);
    Text += (Text.empty() ? "" : " ") + std::string(Hex);
  }
  return Text;
}

class InitRun {
public:
  InitRun(LegacyHost &Host, VirtualPlatform &Vp) : Host(Host), Vp(Vp) {}

  bool Controller(uint8_t Command) { return Write(CommandPort, Command); }
  bool Data(uint8_t Byte) { return Write(DataPort, Byte); }
  bool Mouse(uint8_t Byte) { return Controller(0xD4) && Data(Byte); }

  // Awaits each expected byte in turn; the bytes read go into Replies.
  bool Expect(Side From, std::initializer_list<uint8_t> Bytes)
  {
    std::vector<uint8_t> Wanted(Bytes);
    std::vector<uint8_t> Got;
    for (uint8_t Byte : Wanted) {
      uint8_t Status = 0;
      if (!PollOutputFull(Status)) {
        return Fail("no reply after " + std::to_string(PollLimit) + " polls: expected " + ByteList(Wanted) +
                    ", got " + ByteList(Got));
      }
      const bool FromAux = (Status & LegacyHost::StatusAuxData) != 0;
      Got.push_back(Host.RawIn(DataPort));
      Replies.push_back(Got.back());
      if (Got.back() != Byte) {
        return Fail("expected " + ByteList(Wanted) + ", got " + ByteList(Got));
      }
      if (FromAux != (From == Side::Mouse)) {
        return Fail("0x" + ByteList({Byte}) + " came from the " + (FromAux ? "mouse" : "keyboard") + " side");
      }
    }
    return true;
  }

  // Reads one reply byte whatever it is (the command byte).
  bool ReadReply(uint8_t &Byte)
  {
    uint8_t Status = 0;
    if (!PollOutputFull(Status)) {
      return Fail("no reply after " + std::to_string(PollLimit) + " polls");
    }
    Byte = Host.RawIn(DataPort);
    Replies.push_back(Byte);
    return true;
  }

  std::vector<uint8_t> Flush()
  {
    std::vector<uint8_t> Stale;
    while (Stale.size() < FlushLimit && (Host.RawIn(CommandPort) & LegacyHost::StatusOutputFull) != 0) {
      Stale.push_back(Host.RawIn(DataPort));
    }
    return Stale;
  }

  uint8_t LedsFromBda() const
  {
    // Scroll, Num and Caps Lock sit in bits 4-6 of the flags and bits 0-2 of the LED byte.
    const uint8_t Flags = static_cast<uint8_t>(Vp.MmioRead(BdaKeyboardFlags, 1));
    return static_cast<uint8_t>((Flags >> 4) & 0x07);
  }

  std::vector<uint8_t> Replies;
  std::string Failure;

private:
  bool Write(uint16_t Port, uint8_t Byte)
  {
    if (!WaitInputEmpty()) {
      return false;
    }
    Host.RawOut(Port, Byte);
    return true;
  }

  bool WaitInputEmpty()
  {
    for (unsigned Poll = 0; Poll < PollLimit; ++Poll) {
      if ((Host.RawIn(CommandPort) & LegacyHost::StatusInputFull) == 0) {
        return true;
      }
    }
    return Fail("input buffer stayed full for " + std::to_string(PollLimit) + " polls");
  }

  bool PollOutputFull(uint8_t &Status)
  {
    for (unsigned Poll = 0; Poll < PollLimit; ++Poll) {
      Status = Host.RawIn(CommandPort);
      if ((Status & LegacyHost::StatusOutputFull) != 0) {
        return true;
      }
    }
    return false;
  }

  bool Fail(const std::string &Why)
  {
    Failure = Why;
    return false;
  }

  LegacyHost &Host;
  VirtualPlatform &Vp;
};

struct Step {
  std::string Name;
  std::function<bool(InitRun &)> Run;
};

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
  InitRunning = true;
  InitRun Run(*this, Vp);
  Report("flush output buffer -> " + ByteList(Run.Flush()));
  std::string Failed;
  for (const Step &Each : BiosSteps(Run, Translated)) {
    Run.Replies.clear();
    if (!Each.Run(Run)) {
      Failed = Each.Name + ": " + Run.Failure;
      Report(Failed);
      break;
    }
    Report(Each.Name + " -> " + ByteList(Run.Replies) + " ok");
  }
  InitRunning = false;
  ServiceInterrupts();
  return Failed;
}

} // namespace vp
