// SPDX-License-Identifier: BSD-2-Clause-Patent
// One run of a legacy host's PS/2 initialisation: writes that wait for room
// in the input buffer, replies awaited by polling the status port a bounded
// number of times (PollWait microseconds apart) and checked for the side
// they come from, and a bounded flush. The BIOS-style and the OS-style
// initialisations are made of these steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Kbc8042Status.h"
#include "LegacyHost/LegacyHost.h"
#include "VirtualPlatform.h"

namespace vp {

constexpr uint16_t InitDataPort = 0x60;
constexpr uint16_t InitCommandPort = 0x64;
constexpr unsigned FlushLimit = 16; // reads a flush makes before it gives up
constexpr uint64_t BdaKeyboardFlags = 0x417;

enum class Side {
  Keyboard,
  Mouse
};

inline std::string ByteList(const std::vector<uint8_t> &Bytes)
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
  InitRun(LegacyHost &Host, VirtualPlatform &Vp, unsigned PollLimit = 1000, uint64_t PollWait = 0)
    : Host(Host), Vp(Vp), PollLimit(PollLimit), PollWait(PollWait)
  {
  }

  bool Controller(uint8_t Command) { return Write(InitCommandPort, Command); }
  bool Data(uint8_t Byte) { return Write(InitDataPort, Byte); }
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
      const bool FromAux = (Status & kbcstatus::AuxData) != 0;
      Got.push_back(Host.RawIn(InitDataPort));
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
    Byte = Host.RawIn(InitDataPort);
    Replies.push_back(Byte);
    return true;
  }

  // Reads what the output buffer holds, at most FlushLimit bytes, waiting
  // PollWait microseconds before each read. Full reports whether the buffer
  // still showed a byte when the flush gave up.
  std::vector<uint8_t> Flush(bool *StillFull = nullptr, std::vector<bool> *FromAux = nullptr)
  {
    std::vector<uint8_t> Stale;
    uint8_t Status = 0;
    while (((Status = Host.RawIn(InitCommandPort)) & kbcstatus::OutputFull) != 0 && Stale.size() < FlushLimit) {
      Wait();
      Stale.push_back(Host.RawIn(InitDataPort));
      if (FromAux != nullptr) {
        FromAux->push_back((Status & kbcstatus::AuxData) != 0);
      }
    }
    if (StillFull != nullptr) {
      *StillFull = (Status & kbcstatus::OutputFull) != 0;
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
      if ((Host.RawIn(InitCommandPort) & kbcstatus::InputFull) == 0) {
        return true;
      }
    }
    return Fail("input buffer stayed full for " + std::to_string(PollLimit) + " polls");
  }

  bool PollOutputFull(uint8_t &Status)
  {
    for (unsigned Poll = 0; Poll < PollLimit; ++Poll) {
      Status = Host.RawIn(InitCommandPort);
      if ((Status & kbcstatus::OutputFull) != 0) {
        return true;
      }
      Wait();
    }
    return false;
  }

  bool Fail(const std::string &Why)
  {
    Failure = Why;
    return false;
  }

  void Wait()
  {
    if (PollWait != 0) {
      Host.Wait(PollWait);
    }
  }

  LegacyHost &Host;
  VirtualPlatform &Vp;
  unsigned PollLimit;
  uint64_t PollWait;
};

struct Step {
  std::string Name;
  std::function<bool(InitRun &)> Run;
};

// Runs the steps in order, telling Report each one's line; the result is
// empty when all went well, else the step that failed and why.
inline std::string RunSteps(InitRun &Run, const std::vector<Step> &Steps,
                            const std::function<void(const std::string &)> &Report)
{
  for (const Step &Each : Steps) {
    Run.Replies.clear();
    if (!Each.Run(Run)) {
      const std::string Failed = Each.Name + ": " + Run.Failure;
      Report(Failed);
      return Failed;
    }
    Report(Each.Name + " -> " + ByteList(Run.Replies) + " ok");
  }
  return "";
}

} // namespace vp
