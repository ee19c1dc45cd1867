// SPDX-License-Identifier: BSD-2-Clause-Patent
// The legacy host: polling and interrupt-driven service of IRQ1/IRQ12
// through the interrupt controllers, and drain's bound.
#include <gtest/gtest.h>

#include "Kbc.h"
#include "ScenarioPlay.h"

namespace {

using namespace vp::scenario;

const char *const kStarted = "load\nstart\n";

// Bytes placed into the keyboard's stream with controller command 0xD2
// arrive as a USB report's bytes would.
TEST(LegacyHostTest, DrainStopsAfterSixtyFourBytes)
{
  std::string Script = std::string(kStarted) + "out 0x64 0x60\nout 0x60 0x44\n";
  for (int i = 0; i < 70; ++i) {
    Script += "out 0x64 0xd2\nout 0x60 0x1e\n";
  }
  Script += "drain\npeek host -> kbd-bytes=64\ndrain\npeek host -> kbd-bytes=70\ndrain -> -\n";
  const PlayedScenario R = Play(Script);
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
}

TEST(LegacyHostTest, ReadsWithNothingInTheBufferAreNotInput)
{
  const PlayedScenario R = Play(std::string(kStarted) + "in 0x60 -> 0x00\nout 0x64 0xaa\nin 0x60 -> 0x55\nin 0x60 -> 0x55\n"
                                                        "peek host -> kbd-bytes=1\nforget-input\npeek host -> kbd-bytes=0\ntext -> \"\"\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
}

} // namespace

namespace {

// With both devices known to the controller (as their USB connects leave
// it), the BIOS-style initialisation runs every step.
TEST(LegacyHostTest, BringsUpKeyboardAndMouseStepByStep)
{
  Session S;
  ASSERT_EQ(PlayOn(S, "load\nstart\npoke mem8 0x417 0x60\n").Status, ExitPassed);
  gKbc.KbcDevicePresent = KbcKeyboardConnected | KbcMouseConnected;
  const PlayedScenario R = PlayOn(S, "host-init -> ok\npeek cmdbyte -> 0x47\npeek typematic -> delay=500ms rate=30/s\n"
                                     "peek mouse -> res=3 scaling=0 rate=100 ready=1 disabled=0\npeek lastcmd -> 0x20\n"
                                     "peek status -> 0x18\npeek irq -> none\ntext -> \"\"\npeek host -> kbd-bytes=0 mouse-bytes=0\n",
                                  "init.sim");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err << R.Out;
  const std::string &Log = R.Out;
  EXPECT_NE(Log.find("  host-init: keyboard identify 0xf2 -> fa ab 41 ok\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  host-init: keyboard LEDs 0xed 0x06 -> fa fa ok\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  host-init: mouse reset 0xd4 0xff -> fa aa 00 ok\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("host-init -> ok\n"), std::string::npos) << Log;
}

TEST(LegacyHostTest, StopsAtTheFirstStepThatGetsNoReply)
{
  const PlayedScenario R = Play("load\nstart\nhost-init -> ok\n", "init.sim");
  EXPECT_EQ(R.Status, ExitExpectationFailed);
  EXPECT_EQ(R.Err, "init.sim:3: expected ok, got failed at keyboard interface test 0xab\n");
  EXPECT_NE(R.Out.find("  host-init: keyboard interface test 0xab: no reply after 1000 polls: expected 00, got -\n"),
            std::string::npos)
    << R.Out;
  EXPECT_EQ(R.Out.find("keyboard reset"), std::string::npos);
  // Without the traps every read gives 0xff: the first step says so and stops.
  const PlayedScenario Untrapped = Play("load\nhost-init -> failed at flush output buffer\n");
  EXPECT_EQ(Untrapped.Status, ExitPassed) << Untrapped.Err;
}

} // namespace
