// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whatever the host writes and whatever a USB device reports, the queues and
// the device state stay valid and no queue overruns.
#include <random>
#include <set>

#include "Ps2Fixture.h"

namespace {

// Fuzzes the keyboard and mouse emulation, then overfills its data queues with known input. The
// first test draws USB reports, timer ticks, port accesses and interrupt entries and exits from
// one generator, and checks the shared global state against fixed ranges after each step. The
// second closes both interfaces so that nothing leaves the queues, overfills them, and reopens one
// side at a time to compare the surviving bytes.
class KbcQueueBadInputTest : public Ps2Fixture {
protected:
  void ExpectValidQueue(const KbcQueue &Queue, const char *Name)
  {
    EXPECT_LT(Queue.Head, 128) << Name;
    EXPECT_LT(Queue.Tail, 128) << Name;
  }

  // Every state the module can reach from valid and invalid input alike.
  void ExpectValidState()
  {
    // clang-format off
    static const std::set<uint16_t> PendingValues = {
      0x0000, 0x6460, 0x6461, 0x64B8, 0x64BB, 0x64D1, 0x64D2, 0x64D3,
      0x60E8, 0x60ED, 0x60F0, 0x60F3, 0x60FB, 0x60FC, 0x60FD,
    };
    // clang-format on
    // The four delays and 32 periods of a PS/2 keyboard's 0xF3.
    static const std::set<uint32_t> Delays = {PmCounts(1, 4), PmCounts(2, 4), PmCounts(3, 4), PmCounts(4, 4)};
    static const std::set<uint32_t> Intervals = [] {
      std::set<uint32_t> All;
      for (unsigned Rate = 0; Rate < 32; ++Rate) {
        // The low three bits pick 8 to 15 and the next two double it up to three times: rate 0x0B
        // gives (8 + 3) << 1 = 22, so 22/240.
        All.insert(PmCounts((8 + (Rate & 7)) << ((Rate >> 3) & 3), 240));
      }
      return All;
    }();

    ExpectValidQueue(gKbcQueues.KbdDataQueue, "KbdDataQueue");
    ExpectValidQueue(gKbcQueues.KbdReplyQueue, "KbdReplyQueue");
    ExpectValidQueue(gKbcQueues.AuxDataQueue, "AuxDataQueue");
    ExpectValidQueue(gKbcQueues.AuxReplyQueue, "AuxReplyQueue");
    EXPECT_TRUE(PendingValues.count(gKbc.KbcPending)) << std::hex << gKbc.KbcPending;
    EXPECT_LE(gKbc.KbcKbdDisabled, 1);
    EXPECT_LE(gKbc.KbcAuxDisabled, 1);
    // Bits 1, 2, 6 and 7 must stay clear in the stored status; the other four may vary.
    EXPECT_EQ(gKbc.KbcStatus & 0xC6, 0);
    EXPECT_LE(gKbcDevice.MouseResolution, 3);
    EXPECT_LE(gKbcDevice.MouseScaling, 1);
    EXPECT_LE(gKbcDevice.MouseReportingDisabled, 1);
    EXPECT_LE(gKbcDevice.MouseReady, 1);
    EXPECT_TRUE(Delays.count(gKbcDevice.TypematicDelay)) << gKbcDevice.TypematicDelay;
    EXPECT_TRUE(Intervals.count(gKbcDevice.TypematicInterval)) << gKbcDevice.TypematicInterval;
    // Rollover codes 1 to 3 and modifier usages from 0xE0 must never become the repeating key.
    EXPECT_TRUE(gTypematic.RepeatUsage == 0 || (gTypematic.RepeatUsage >= 0x04 && gTypematic.RepeatUsage <= 0x65))
      << +gTypematic.RepeatUsage;
    EXPECT_LE(gTypematic.RepeatPhase, 1);
    EXPECT_LE(gKbdTranslation.KbdNumLockOn, 1);
    EXPECT_LE(gKbdTranslation.KbdCtrlHeld, 1);
    EXPECT_TRUE(Vp.Assertions().empty());
  }
};

TEST_F(KbcQueueBadInputTest, RandomReportsAndHostBytesKeepEveryQueueAndStateValid)
{
  // The fixed seed lets a failing step be reached again with the same build. Adding or removing a
  // draw changes all the input after it.
  std::mt19937 Random(20240611);
  auto Byte = [&] { return static_cast<uint8_t>(Random()); };
  // Usages drawn mostly from the keys, with rollover, modifiers-as-keys and junk.
  auto Usage = [&]() -> uint8_t {
    switch (Random() % 8) {
      case 0: return 0;
      case 1: return static_cast<uint8_t>(Random() % 4);
      case 2: return Byte();
      default: return static_cast<uint8_t>(0x04 + Random() % 0x62);
    }
  };

  PresentKeyboard();
  PresentMouse();
  ToMouse({0xF6, 0xF4});
  for (int Step = 0; Step < 40000; ++Step) {
    switch (Random() % 12) {
      case 0:
      case 1: { // any 8 bytes
        Report Keys;
        for (uint8_t &Value : Keys) {
          Value = Byte();
        }
        KeyReport(Keys);
        break;
      }
      case 2:
      case 3: { // a plausible report
        Report Keys = {static_cast<uint8_t>(Random() % 4 == 0 ? Byte() : 0), 0};
        for (size_t Slot = 2; Slot < 8; ++Slot) {
          Keys[Slot] = Random() % 3 == 0 ? Usage() : 0;
        }
        KeyReport(Keys);
        break;
      }
      case 4:
        MouseReport(Byte(), Byte(), Byte());
        break;
      case 5:
        Tick();
        break;
      case 6: // device commands and their data, any value
        Out(0x60, Random() % 2 == 0 ? static_cast<uint8_t>(0xE6 + Random() % 26) : Byte());
        break;
      case 7: // controller commands, mostly the routing
        // 0xD4 sends the next port 0x60 byte to the mouse; unweighted, it would come up once in
        // 256 draws.
        Out(0x64, Random() % 2 == 0 ? uint8_t{0xD4} : Byte());
        break;
      case 8:
      case 9:
        // Port 0x60 is read in about one step in 24, so bytes pile up and the queues run near
        // full.
        if (Random() % 4 == 0) {
          In(0x60);
        } else {
          In(0x64);
        }
        break;
      case 10: // the host inside or out of its handlers
        // Begin and End are drawn independently, so nested entries and unmatched ends occur too.
        if (Random() % 2 == 0) {
          Vp.Pics.Begin(Random() % 2 == 0 ? 1 : 12);
        } else {
          Vp.Pics.End(Random() % 2 == 0 ? 1 : 12);
        }
        break;
      default:
        if (Random() % 16 == 0) {
          DrainSides();
        }
        break;
    }
    ExpectValidState();
    if (HasFailure()) {
      FAIL() << "at step " << Step;
    }
  }
}

TEST_F(KbcQueueBadInputTest, FullQueuesDropTheNewestBytesAndKeepTheOldest)
{
  PresentKeyboard();
  PresentMouse();
  ToMouse({0xF6, 0xF4});
  // Takes out the mouse's acknowledgements, so that only report bytes are counted below.
  DrainSides();
  Out(0x64, 0xAD);
  Out(0x64, 0xA7);
  for (int i = 0; i < 300; ++i) {
    Keys(0x01, {0x48, 0x4F}); // Control, Break and Right Arrow: multi-byte codes
    Keys(0);
    MouseReport(0x07, 0x80, 0x80);
  }
  EXPECT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 127);
  // A 43rd packet would need 129 bytes, so it is dropped whole and one place stays free.
  EXPECT_EQ(KbcQueueCount(gKbcQueues.AuxDataQueue), 126); // 42 whole packets
  EXPECT_EQ(gKbcQueues.KbdDataQueue.Ring[0], 0x1D);
  ExpectValidState();

  Out(0x64, 0xAE);
  const std::vector<uint8_t> Codes = KeyboardBytes();
  ASSERT_EQ(Codes.size(), 127u);
  // Break sends its make and release together, before Right Arrow. The 127 bytes are twelve cycles
  // and seven bytes, ending in Right Arrow's make, E0 4D.
  const std::vector<uint8_t> Cycle = {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0xE0, 0x4D, 0xE0, 0xCD, 0x9D};
  for (size_t i = 0; i < Codes.size(); ++i) {
    ASSERT_EQ(Codes[i], Cycle[i % Cycle.size()]) << "byte " << i;
  }
  Out(0x64, 0xA8);
  const std::vector<HostByte> Packets = DrainSides();
  ASSERT_EQ(Packets.size(), 126u);
  for (size_t i = 0; i < Packets.size(); i += 3) {
    // Three buttons (0x07), the constant bit 3 and the X sign of -128 (0x10) make 0x1F. Y is
    // inverted to +128, so its sign bit 0x20 is clear.
    ASSERT_EQ(Packets[i], (HostByte{0x1F, true}));
  }
}

} // namespace
