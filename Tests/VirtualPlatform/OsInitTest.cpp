// SPDX-License-Identifier: BSD-2-Clause-Patent
// The legacy host's OS-kernel-like probe and set-up: bounded flush, command
// byte with both interfaces off, loopback probe of the auxiliary port,
// keyboard and mouse probes, then interrupt-driven service with one read per
// interrupt. Keys typed ahead survive it, in order.
#include <gtest/gtest.h>

#include "Kbc.h"
#include "LegacyHost/LegacyHost.h"
#include "ScenarioPlay.h"
#include "VirtualPlatform.h"

namespace {

class OsInitTest : public ::testing::Test {
protected:
  void Run(const std::string &Lines)
  {
    const PlayedScenario Played = PlayOn(S, Lines);
    ASSERT_EQ(Played.Status, 0) << Played.Err << Played.Out;
    Out += Played.Out;
  }

  std::string OsInit(bool Direct)
  {
    return S.Host().OsInitialise(Direct, [this](const std::string &Line) { Steps.push_back(Line); });
  }

  vp::scenario::Session S;
  std::vector<std::string> Steps;
  std::string Out;
};

TEST_F(OsInitTest, KeysTypedAheadSurviveTheProbeInOrder)
{
  Run("load -> EFI_SUCCESS\nattach keyboard K1\nattach mouse M1\nstart -> EFI_SUCCESS\nhost-init -> ok\n"
      "forget-input\ntype K1 \"Typed ahead: 123\"\nkeys K1 enter\nkeys K1\n");
  ASSERT_EQ(OsInit(false), "");
  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.front(), "flush, at most 16 reads 50 us apart -> 2a") << "the first byte only: the rest is paced";
  EXPECT_TRUE(S.Host().IrqService());
  Run("wait 100ms\n");
  EXPECT_EQ(S.Host().Text(), "Typed ahead: 123\n");
  Run("type K1 \"ok\"\nmouse M1 8 0\n");
  EXPECT_EQ(S.Host().Text(), "Typed ahead: 123\nok");
  EXPECT_EQ(S.Host().MouseBytes(), (std::vector<uint8_t>{0x08, 0x08, 0x00}));
  EXPECT_EQ(S.Vp().Pics.Master.Isr, 0);
}

// Direct: the controller runs untranslated, the keyboard in set 2, and the
// host decodes set 2.
TEST_F(OsInitTest, DirectModeRunsTheKeyboardUntranslated)
{
  Run("load -> EFI_SUCCESS\nattach keyboard K1\nstart -> EFI_SUCCESS\nhost-init -> ok\nforget-input\n");
  ASSERT_EQ(OsInit(true), "");
  EXPECT_EQ(gKbc.KbcCommandByte & 0x40, 0);
  EXPECT_EQ(gKbc.KbcCommandByte & 0x33, 0x03);
  EXPECT_FALSE(S.Host().Translation());
  Run("type K1 \"Hi\"\nkeys K1 capslock\nkeys K1\ntype K1 \"a\"\n");
  EXPECT_EQ(S.Host().Text(), "HiA");
  EXPECT_EQ(S.Host().KeyboardBytes().front(), 0x12) << "set 2: left shift";
}

// With no controller answering, the status port reads 0xff: the flush gives
// up after 16 reads and the set-up stops there.
TEST_F(OsInitTest, ABufferThatStaysFullMeansNoController)
{
  Run("load -> EFI_SUCCESS\n");
  const std::string Failed = OsInit(false);
  EXPECT_EQ(Failed.substr(0, 25), "flush: no controller foun");
  EXPECT_FALSE(S.Host().IrqService());
}

} // namespace
