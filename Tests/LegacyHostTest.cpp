// The legacy host: its set-1 decoder, polling and interrupt-driven service
// of IRQ1/IRQ12 through the interrupt controllers, and drain's bound.
#include <gtest/gtest.h>

#include "Kbc.h"
#include "LegacyHost/Set1Decoder.h"
#include "ScenarioPlay.h"

namespace {

using namespace vp::scenario;

std::string Decode(const std::vector<uint8_t> &Codes)
{
  vp::Set1Decoder Decoder;
  for (uint8_t Code : Codes) {
    Decoder.Feed(Code);
  }
  return Decoder.Text();
}

TEST(Set1Decoder, TurnsMakeAndBreakCodesIntoUsText)
{
  const struct {
    std::vector<uint8_t> Codes;
    const char *Text;
  } Cases[] = {
    {{0x2A, 0x23, 0xA3, 0xAA, 0x12, 0x92, 0x26, 0xA6, 0x33, 0xB3, 0x39, 0xB9}, "Hel, "},
    {{0x36, 0x11, 0xB6, 0x11, 0x2A, 0x02, 0xAA, 0x02}, "Ww!1"},
    {{0x3A, 0xBA, 0x1E, 0x2A, 0x1E, 0xAA, 0x02}, "Aa1"},                  // caps lock: letters only, shift inverts
    {{0x3A, 0x3A, 0x3A, 0xBA, 0x1E}, "A"},                                  // a held caps lock toggles once
    {{0x9E, 0xFA, 0xAA, 0x55, 0x41, 0xEE}, ""},                             // breaks and controller replies
    {{0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x35, 0x1C}, "\n/\n"},                   // keypad Enter and slash, Enter
    {{0xE0, 0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0xAA, 0x1E}, "a"},          // E0 2A is no shift
    {{0xE0, 0x1D, 0x1E, 0xE0, 0x38, 0x30}, "ab"},                           // right Ctrl and Alt change nothing
    {{0x47, 0x45, 0xC5, 0x47, 0x53, 0x37, 0x4A, 0x4E, 0x45, 0x48}, "7.*-+"}, // keypad with num lock
    {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, "a"},                      // Pause has no character
    {{0x0F, 0x0E, 0x29, 0x2B, 0x56, 0x3B, 0x01}, "\t\b`\\\\"},               // tab, backspace; F1 and Esc nothing
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Decode(Case.Codes), Case.Text);
  }
}

const char *const kStarted = "load\nstart\n";

// Bytes placed into the keyboard's stream with controller command 0xD2
// arrive as a USB report's bytes would.
TEST(LegacyHostService, DrainStopsAfterSixtyFourBytes)
{
  std::string Script = std::string(kStarted) + "out 0x64 0x60\nout 0x60 0x44\n";
  for (int i = 0; i < 70; ++i) {
    Script += "out 0x64 0xd2\nout 0x60 0x1e\n";
  }
  Script += "drain\npeek host -> kbd-bytes=64\ndrain\npeek host -> kbd-bytes=70\ndrain -> -\n";
  const PlayedScenario R = Play(Script);
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
}

TEST(LegacyHostService, ReadsWithNothingInTheBufferAreNotInput)
{
  const PlayedScenario R = Play(std::string(kStarted) + "in 0x60 -> 0x00\nout 0x64 0xaa\nin 0x60 -> 0x55\nin 0x60 -> 0x55\n"
                        "peek host -> kbd-bytes=1\nforget-input\npeek host -> kbd-bytes=0\ntext -> \"\"\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
}

} // namespace

namespace {

// With both devices known to the controller (as their USB connects leave
// it), the BIOS-style initialisation runs every step.
TEST(LegacyHostInit, BringsUpKeyboardAndMouseStepByStep)
{
  Session S;
  ASSERT_EQ(PlayOn(S, "load\nstart\npoke mem8 0x417 0x60\n").Status, ExitPassed);
  gKbc.KbcDevicePresent = KbcKeyboardConnected | KbcMouseConnected;
  const PlayedScenario R = PlayOn(S, "host-init -> ok\npeek cmdbyte -> 0x47\npeek typematic -> delay=7 interval=4\n"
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

TEST(LegacyHostInit, StopsAtTheFirstStepThatGetsNoReply)
{
  const PlayedScenario R = Play("load\nstart\nhost-init -> ok\n", "init.sim");
  EXPECT_EQ(R.Status, ExitExpectationFailed);
  EXPECT_EQ(R.Err, "init.sim:3: expected ok, got failed at keyboard interface test 0xab\n");
  EXPECT_NE(R.Out.find("  host-init: keyboard interface test 0xab: no reply after 1000 polls: expected 00, got -\n"),
            std::string::npos) << R.Out;
  EXPECT_EQ(R.Out.find("keyboard reset"), std::string::npos);
  // Without the traps nothing answers at all: every read gives 0xff.
  const PlayedScenario Untrapped = Play("load\nhost-init -> failed at controller self-test 0xaa\n");
  EXPECT_EQ(Untrapped.Status, ExitPassed) << Untrapped.Err;
}

} // namespace
