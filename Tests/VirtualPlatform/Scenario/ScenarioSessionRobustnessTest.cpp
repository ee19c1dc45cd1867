// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whatever a scenario holds, the interpreter answers with exit status 0, 1
// or 2 and at most one FILE:LINE line on the error stream; it never crashes
// or hangs. Random bytes, token soup built from the language's own words,
// and oversized input.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <regex>

#include "Scenario/ScenarioCommand.h"
#include "ScenarioPlay.h"

namespace {

using namespace vp::scenario;

// Generators with fixed seeds build scripts, PlayFuzz plays them, and ExpectWellFormed checks that
// exit status and error text fit together, whatever the script did. The scripts are played under
// the name fuzz.sim, which the check's pattern requires at the start of an error line. Sessions
// are kept over many rounds, so later scripts meet the state earlier ones left. As the seeds are
// fixed, a failing round comes up again in the next run.
PlayedScenario PlayFuzz(Session &S, const std::string &Script)
{
  return PlayOn(S, Script, "fuzz.sim");
}

// For scripts that build on nothing an earlier one left, so the caller keeps no session.
PlayedScenario PlayFuzz(const std::string &Script)
{
  return Play(Script, "fuzz.sim");
}

// A pass must leave the error stream empty, and any other status exactly one line. The ASSERT
// leaves only this helper, so the caller goes on with its next round after a bad status.
void ExpectWellFormed(const PlayedScenario &R, const std::string &Script)
{
  // regex_match must cover the whole text and the message part admits no newline, so a second line
  // or a missing final newline fails. Being static, the pattern is compiled once for all rounds.
  static const std::regex OneLine("fuzz\\.sim:[0-9]+: [^\n]+\n");
  ASSERT_TRUE(R.Status == ExitPassed || R.Status == ExitExpectationFailed || R.Status == ExitUsageError) << Script;
  if (R.Status == ExitPassed) {
    EXPECT_EQ(R.Err, "") << Script;
  } else {
    EXPECT_TRUE(std::regex_match(R.Err, OneLine)) << R.Err << "\nfor:\n"
                                                  << Script;
  }
}

TEST(ScenarioSessionRobustnessTest, RandomBytesAreRefusedAsNoScenario)
{
  std::mt19937 Random(1234);
  Session S; // nothing runs: one platform serves every round
  for (int Round = 0; Round < 200; ++Round) {
    // One to 300 bytes, each with any of the 256 values, so NULs, quotes and newlines turn up in
    // the middle of lines.
    std::string Script(1 + Random() % 300, '\0');
    for (char &C : Script) {
      C = static_cast<char>(Random() % 256);
    }
    const PlayedScenario R = PlayFuzz(S, Script);
    ExpectWellFormed(R, Script);
  }
}

TEST(ScenarioSessionRobustnessTest, TokenSoupFromTheLanguagesOwnWords)
{
  // The names come from the interpreter's own table, so a new command joins the soup without a
  // change here.
  std::vector<std::string> Words;
  for (const Command &Each : AllCommands()) {
    Words.push_back(Each.Name);
  }
  // clang-format off
  const char *Others[] = {
    "0x60", "0x64", "0xaa", "0xd4", "0xff", "0xf4", "0x20", "1", "12", "0", "-1", "300", "0x10000", "fa", "aa",
    "->", "->", "-", "on", "off", "\"", "\"a b\"", "\"\\\"\"", "ram+0x10", "ram+0xfffff", "ram+", "mem8", "mem16",
    "port8", "0x417", "0xa1", "status", "cmdbyte", "queue", "kbd-data", "aux-reply", "mouse", "typematic", "irq",
    "EFI_SUCCESS", "ok", "K1", "M1", "keyboard", "20ms", "500us", "1s", "#", "eax=1", "hc", "lshift", "x=",
    "K1", "M1", "keyboard", "mouse", "device", "stall", "error", "left", "\"hi\"", "a", "capslock", "up", "-128",
    "127", "3", "0x1234", "id", "leds", "requests", "storm", "edi=ram+0x10", "cpu=1", "ebx=0xffffffff",
  };
  // clang-format on
  Words.insert(Words.end(), std::begin(Others), std::end(Others));
  std::mt19937 Random(42);
  std::unique_ptr<Session> S;
  for (int Round = 0; Round < 300; ++Round) {
    std::string Script;
    // True in round 0 too, so S is set before its first use. The reset ends the old session before
    // the new one is built; the assignment alone would keep both alive for a moment.
    if (Round % 25 == 0) {
      S.reset();
      S = std::make_unique<Session>(); // a fresh platform now and then; state piles up between
      Script = "load\nattach keyboard K1\nattach mouse M1 hc 1\nstart\n";
    }
    const unsigned Lines = 1 + Random() % 25;
    for (unsigned Line = 0; Line < Lines; ++Line) {
      // Zero to four arguments, drawn without regard to the command, so missing, surplus and wrong
      // ones are all tried.
      const unsigned Count = Random() % 5;
      // Most lines start with a command, so that their arguments get read.
      Script += Random() % 4 != 0 ? AllCommands()[Random() % AllCommands().size()].Name : Words[Random() % Words.size()];
      for (unsigned i = 0; i < Count; ++i) {
        Script += " " + Words[Random() % Words.size()];
      }
      Script += "\n";
    }
    const PlayedScenario R = PlayFuzz(*S, Script);
    ExpectWellFormed(R, Script);
  }
}

// Lines built from a small grammar of the commands and their arguments, a
// few of them spoilt: most lines run, in every order, against a module with
// a keyboard and a mouse attached (and attached again, detached, stopped).
TEST(ScenarioSessionRobustnessTest, GrammarFuzzRunsCommandsAgainstEachOther)
{
  // clang-format off
  const std::vector<std::vector<std::string>> Slots = {
    /* 0 port */ {"0x60", "0x64", "0x61", "0xa1", "0x20"},
    /* 1 byte */ {"0xaa", "0xab", "0xd4", "0xff", "0xf4", "0xf6", "0xf2", "0xed", "0xe8", "0xe9", "0xeb", "0x20", "0x60",
                  "0xd2", "0xd3", "0xad", "0xae", "0xa7", "0xa8", "0x47", "0x00", "0x03", "0xf3", "0xfe", "0xee"},
    /* 2 key */ {"a", "lshift", "rctrl", "up", "pause", "numlock", "kp-7", "capslock", "0x01", "0x48", "home", "z"},
    /* 3 device */ {"K1", "M1", "K2", "D1"},
    /* 4 signed */ {"0", "1", "-1", "127", "-128", "5", "-3"},
    /* 5 duration */ {"1ms", "10ms", "100ms", "500us", "300ms"},
    /* 6 peek */ {"status", "cmdbyte", "output", "pending", "lastcmd", "source", "queue kbd-data", "queue aux-data",
                  "irq", "a20", "resets", "mem8 0x417", "mem16 0x410", "port8 0xa1", "typematic", "mouse", "smram",
                  "asserts", "storm", "installed", "handlers", "hc 0", "hc 1", "leds K1", "requests M1", "device K1",
                  "pic", "host", "time"},
    /* 7 irq */ {"1", "12"},
    /* 8 onoff */ {"on", "off"},
    /* 9 hc */ {"0", "1"},
  };
  // clang-format on
  // clang-format off
  const std::vector<std::string> Templates = {
    "out $0 $1", "out $0 $1", "out $0 $1", "in $0", "in 0x60", "drain", "drain", "host-init", "text", "packets",
    "irq-service $8", "isr $7 $8", "keys K1 $2", "keys K1 $2 $2", "keys K1", "type K1 \"Hi, a!\"", "mouse M1 $4 $4 left",
    "mouse M1 $4 $4", "report $3 $1 $1 $1", "report K1", "fail $3 stall", "fail $3 error", "wait $5", "peek $6",
    "peek $6", "poke mem8 0x417 $1", "poke port8 0xa1 $1", "start", "stop", "control $1", "swsmi $1 eax=0x10000 ebx=2 ecx=4 edi=ram+0x100",
    "sw-answer $1", "update-controllers", "os-claim $9", "os-release $9", "detach $3", "attach keyboard K2 hc $9",
    "attach mouse M1", "attach keyboard K1", "attach device D1 8 6 0x50 id 7", "forget-input",
  };
  // clang-format on
  std::mt19937 Random(7);
  // Shares the test's generator, so the seed fixes these choices as well. From must not be empty,
  // as the index is taken modulo its size.
  auto Pick = [&Random](const std::vector<std::string> &From) { return From[Random() % From.size()]; };
  std::unique_ptr<Session> S;
  size_t ResultLines = 0;
  for (int Round = 0; Round < 400; ++Round) {
    std::string Script;
    if (Round % 40 == 0) {
      S.reset();
      S = std::make_unique<Session>();
      Script = "load\nattach keyboard K1\nattach mouse M1 hc 1\nstart\n";
    }
    for (unsigned Line = 0, Lines = 1 + Random() % 12; Line < Lines; ++Line) {
      std::string Text = Pick(Templates);
      // Fills the slots from left to right: "out $0 $1" may become "out 0x64 $1" and then "out
      // 0x64 0xaa". Each search starts at the front again and the loop ends because no slot value
      // holds a '$'. A slot number is a single digit, so the table cannot grow past ten rows in
      // this notation. About one slot in fifty gets 0x1ff, which is too large for a byte.
      for (size_t At = Text.find('$'); At != std::string::npos; At = Text.find('$')) {
        Text.replace(At, 2, Random() % 50 == 0 ? "0x1ff" : Pick(Slots[static_cast<size_t>(Text[At + 1] - '0')]));
      }
      Script += Text + "\n";
    }
    const PlayedScenario R = PlayFuzz(*S, Script);
    ExpectWellFormed(R, Script);
    // Counts over all rounds what was really printed, for the check after the loop.
    ResultLines += static_cast<size_t>(std::count(R.Out.begin(), R.Out.end(), '\n'));
  }
  // Guards the test itself: a refused script is well-formed too, so a grammar whose lines were all
  // refused would pass every round. The 400 rounds make about 2600 lines on average, of which a
  // round may lose those after its first failure.
  EXPECT_GT(ResultLines, 1000u) << "the grammar should make lines that run";
}

TEST(ScenarioSessionRobustnessTest, OversizedInputIsRefusedWithoutBeingSwallowed)
{
  // The second line is 1 MiB long, and still the error must be the short message alone, without
  // any of the text.
  const PlayedScenario Long = PlayFuzz("load\n" + std::string(1024 * 1024, 'x'));
  EXPECT_EQ(Long.Status, ExitUsageError);
  EXPECT_EQ(Long.Err, "fuzz.sim:2: line longer than 4096 characters\n");

  // The length is given because a plain C string would end at the NUL: 5 for the first line, 5 for
  // "start", then the NUL and the newline make 12.
  const PlayedScenario Nul = PlayFuzz(std::string("load\nstart\0\n", 12));
  EXPECT_EQ(Nul.Status, ExitUsageError);
  EXPECT_EQ(Nul.Err, "fuzz.sim:2: binary data (a NUL byte): not a scenario\n");

  // The limit holds for a line, not for the script: 3000 lines of 12 characters are 36000 in all
  // and must pass.
  std::string Many;
  for (int i = 0; i < 3000; ++i) {
    Many += "peek status\n";
  }
  EXPECT_EQ(PlayFuzz(Many).Status, ExitPassed);
}

} // namespace
