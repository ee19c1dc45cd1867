// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "UsbFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test attaches emulated USB devices, starts the module, then acts as the legacy host and
// checks what comes out: port bytes, the driven IRQ or the trap register.
class EndToEndTest : public UsbFixture {};

TEST_F(EndToEndTest, KeyboardTypingReachesThePolledDataPort)
{
  World.AttachKeyboard("k", 0);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EXPECT_EQ(World.DeviceSummary("k").substr(0, 19), "connect=EFI_SUCCESS");
  ASSERT_TRUE(World.Keys("k", 0, {0x04}));
  ASSERT_TRUE(World.Keys("k", 0, {}));
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x9E}));
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

TEST_F(EndToEndTest, MousePacketsComeWithIrq12OnceTheHostEnabledIt)
{
  World.AttachMouse("m", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  Out(0x64, 0x60);
  Out(0x60, 0x03); // IRQ1 and IRQ12 on
  EnableMouse();
  ASSERT_TRUE(World.Mouse("m", 5, 3, 1));
  EXPECT_EQ(Vp.DrivenIrq(), 12u);
  // The first packet byte is bit 3, always set in PS/2, plus the Y sign (0x20) and the left button
  // (0x01). The third, 0xFF, is -1, as USB counts Y downwards and PS/2 upwards.
  EXPECT_EQ(Drain(), (Bytes{0x29, 0x02, 0xFF}));
}

TEST_F(EndToEndTest, OsHandOffCompletesWithinItsSmiAndLeavesNoStorm)
{
  World.AttachKeyboard("k", 0);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  const auto Claim = World.OsClaim(0);
  EXPECT_TRUE(Claim.Ok);
  EXPECT_EQ(Claim.WaitedMicroseconds, 0u);
  EXPECT_EQ(Vp.Pch.TrapRegister & 0x2F, 0);
  World.OsRelease(0);
  Vp.Time.Advance(100000);
  EXPECT_EQ(World.Storm(), "no");
}

} // namespace
