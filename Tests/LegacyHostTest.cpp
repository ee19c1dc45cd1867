// The legacy host: its set-1 decoder, polling and interrupt-driven service
// of IRQ1/IRQ12 through the interrupt controllers, and drain's bound.
#include <gtest/gtest.h>

#include <sstream>

#include "Kbc.h"
#include "LegacyHost/Set1Decoder.h"
#include "Scenario/ScenarioSession.h"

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

struct Played {
  int Status;
  std::string Out;
  std::string Err;
};

Played Play(const std::string &Script)
{
  Session S;
  std::ostringstream Out;
  std::ostringstream Err;
  S.SetStreams(Out, Err);
  const int Status = S.RunText(Script, "host.sim");
  return {Status, Out.str(), Err.str()};
}

// Bytes placed into the keyboard's and the mouse's streams by controller
// commands 0xD2/0xD3 arrive as a USB report's bytes would.
const char *const kStarted = "load\nstart\n";

TEST(LegacyHostService, PollingHostDecodesWhatItDrains)
{
  const Played R = Play(std::string(kStarted) +
                        "out 0x64 0xd2\nout 0x60 0x2a\nout 0x64 0xd2\nout 0x60 0x23\ndrain -> 2a 23\ndrain -> -\n"
                        "out 0x64 0xd2\nout 0x60 0xaa\nout 0x64 0xd2\nout 0x60 0x17\nin 0x60 -> 0xaa\nin 0x60 -> 0x17\n"
                        "in 0x60 -> 0x17\ntext -> \"Hi\"\npeek host -> irq1=0 kbd-bytes=4\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err << R.Out;
}

TEST(LegacyHostService, InterruptDrivenHostTakesIrq1AndIrq12)
{
  const Played R = Play(std::string(kStarted) +
                        "out 0x64 0x60\nout 0x60 0x47\nirq-service on\n"
                        "out 0x64 0xd2\nout 0x60 0x1e\npeek host -> irq1=1 kbd-bytes=1\npeek status -> 0x10\n"
                        "out 0x64 0xd3\nout 0x60 0x09\npeek host -> irq12=1 mouse-bytes=1\npeek pic -> master-isr=0 slave-isr=0\n"
                        "text -> \"a\"\npackets -> 09\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err << R.Out;
}

// The host takes an interrupt only when the controllers would deliver it:
// requested, not masked, and no interrupt of equal or higher priority in
// service (IRQ1 outranks IRQ12, which sits behind the cascade on IRQ2).
TEST(LegacyHostService, InServiceAndMaskedInterruptsWait)
{
  const Played R = Play(std::string(kStarted) +
                        "out 0x64 0xd2\nout 0x60 0x1e\nisr 1 on\nirq-service on\npeek host -> irq1=0\n"
                        "peek pic -> master-isr=0x02 master-irr=0x02\nisr 1 off\nwait 1ms\npeek host -> irq1=1\n"
                        "poke port8 0x21 0x02\nout 0x64 0xd2\nout 0x60 0x30\nwait 1ms\npeek host -> irq1=1\n"
                        "poke port8 0x21 0x00\nwait 1ms\npeek host -> irq1=2\ntext -> \"ab\"\n"
                        "irq-service off\nout 0x64 0x60\nout 0x60 0x47\nout 0x64 0xd3\nout 0x60 0x08\n"
                        "isr 1 on\nirq-service on\npeek host -> irq12=0\nisr 1 off\nwait 1ms\npeek host -> irq12=1\n"
                        "out 0x64 0xd3\nout 0x60 0x09\npeek host -> irq12=2\npackets -> 08 09\n"
                        "isr 12 on\npeek pic -> slave-isr=0x10 master-isr=0x04\nisr 12 off\npeek pic -> slave-isr=0 master-isr=0\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err << R.Out;
}

TEST(LegacyHostService, DrainStopsAfterSixtyFourBytes)
{
  std::string Script = std::string(kStarted) + "out 0x64 0x60\nout 0x60 0x44\n";
  for (int i = 0; i < 70; ++i) {
    Script += "out 0x64 0xd2\nout 0x60 0x1e\n";
  }
  Script += "drain\npeek host -> kbd-bytes=64\ndrain\npeek host -> kbd-bytes=70\ndrain -> -\n";
  const Played R = Play(Script);
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
}

TEST(LegacyHostService, ReadsWithNothingInTheBufferAreNotInput)
{
  const Played R = Play(std::string(kStarted) + "in 0x60 -> 0x00\nout 0x64 0xaa\nin 0x60 -> 0x55\nin 0x60 -> 0x55\n"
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
  std::ostringstream Out;
  std::ostringstream Err;
  S.SetStreams(Out, Err);
  ASSERT_EQ(S.RunText("load\nstart\npoke mem8 0x417 0x60\n", "init.sim"), ExitPassed);
  gKbc.KbcDevicePresent = KbcKeyboardConnected | KbcMouseConnected;
  const int Status = S.RunText("host-init -> ok\npeek cmdbyte -> 0x47\npeek typematic -> delay=7 interval=4\n"
                               "peek mouse -> res=3 scaling=0 rate=100 ready=1 disabled=0\npeek lastcmd -> 0x20\n"
                               "peek status -> 0x18\npeek irq -> none\ntext -> \"\"\npeek host -> kbd-bytes=0 mouse-bytes=0\n",
                               "init.sim");
  EXPECT_EQ(Status, ExitPassed) << Err.str() << Out.str();
  const std::string Log = Out.str();
  EXPECT_NE(Log.find("  host-init: keyboard identify 0xf2 -> fa ab 41 ok\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  host-init: keyboard LEDs 0xed 0x06 -> fa fa ok\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  host-init: mouse reset 0xd4 0xff -> fa aa 00 ok\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("host-init -> ok\n"), std::string::npos) << Log;
}

TEST(LegacyHostInit, StopsAtTheFirstStepThatGetsNoReply)
{
  {
    Session S;
    std::ostringstream Out;
    std::ostringstream Err;
    S.SetStreams(Out, Err);
    EXPECT_EQ(S.RunText("load\nstart\nhost-init -> ok\n", "init.sim"), ExitExpectationFailed);
    EXPECT_EQ(Err.str(), "init.sim:3: expected ok, got failed at keyboard interface test 0xab\n");
    EXPECT_NE(Out.str().find("  host-init: keyboard interface test 0xab: no reply after 1000 polls: expected 00, got -\n"),
              std::string::npos) << Out.str();
    EXPECT_EQ(Out.str().find("keyboard reset"), std::string::npos);
  }
  // Without the traps nothing answers at all: every read gives 0xff.
  Session Untrapped;
  std::ostringstream Out;
  Untrapped.SetStreams(Out, Out);
  EXPECT_EQ(Untrapped.RunText("load\nhost-init -> failed at controller self-test 0xaa\n", "init.sim"), ExitPassed) << Out.str();
}

} // namespace
