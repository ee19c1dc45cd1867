// Whatever a scenario holds, the interpreter answers with exit status 0, 1
// or 2 and at most one FILE:LINE line on the error stream; it never crashes
// or hangs. Random bytes, token soup built from the language's own words,
// and oversized input.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <regex>

#include "Scenario/ScenarioCommand.h"
#include "ScenarioPlay.h"

namespace {

using namespace vp::scenario;

// Plays random and oversized scripts and checks the form of the answer, not its content.
// ExpectWellFormed accepts each of the three exit statuses as long as the error stream fits it.
// The random tests reuse a Session over many rounds, so a result can depend on earlier scripts;
// the size test passes no session and compares exact messages. Both PlayFuzz overloads pass the
// name fuzz.sim, which the pattern in ExpectWellFormed relies on.
PlayedScenario PlayFuzz(Session &S, const std::string &Script)
{
  return PlayOn(S, Script, "fuzz.sim");
}

PlayedScenario PlayFuzz(const std::string &Script)
{
  return Play(Script, "fuzz.sim");
}

void ExpectWellFormed(const PlayedScenario &R, const std::string &Script)
{
  static const std::regex OneLine("fuzz\\.sim:[0-9]+: [^\n]+\n");
  ASSERT_TRUE(R.Status == ExitPassed || R.Status == ExitExpectationFailed || R.Status == ExitUsageError) << Script;
  if (R.Status == ExitPassed) {
    EXPECT_EQ(R.Err, "") << Script;
  } else {
    // The match covers the whole stream, so a second message or a missing final newline fails.
    EXPECT_TRUE(std::regex_match(R.Err, OneLine)) << R.Err << "\nfor:\n" << Script;
  }
}

TEST(ScenarioRobustness, RandomBytesAreRefusedAsNoScenario)
{
  std::mt19937 Random(1234);
  Session S;                                  // nothing runs: one platform serves every round
  for (int Round = 0; Round < 200; ++Round) {
    std::string Script(1 + Random() % 300, '\0');
    for (char &C : Script) {
      C = static_cast<char>(Random() % 256);
    }
    const PlayedScenario R = PlayFuzz(S, Script);
    ExpectWellFormed(R, Script);
  }
}

TEST(ScenarioRobustness, TokenSoupFromTheLanguagesOwnWords)
{
  std::vector<std::string> Words;
  for (const Command &Each : AllCommands()) {
    Words.push_back(Each.Name);
  }
  // The arrow is listed twice to be drawn more often. A lone quote can leave a string open, and #
  // turns the rest of its line into a comment.
  const char *Others[] = {
    "0x60", "0x64", "0xaa", "0xd4", "0xff", "0xf4", "0x20", "1", "12", "0", "-1", "300", "0x10000", "fa", "aa",
    "->", "->", "-", "on", "off", "\"", "\"a b\"", "\"\\\"\"", "ram+0x10", "ram+0xfffff", "ram+", "mem8", "mem16",
    "port8", "0x417", "0xa1", "status", "cmdbyte", "queue", "kbd-data", "aux-reply", "mouse", "typematic", "irq",
    "EFI_SUCCESS", "ok", "K1", "M1", "keyboard", "20ms", "500us", "1s", "#", "eax=1", "hc", "lshift", "x=",
  };
  Words.insert(Words.end(), std::begin(Others), std::end(Others));
  std::mt19937 Random(42);
  std::unique_ptr<Session> S;
  for (int Round = 0; Round < 300; ++Round) {
    if (Round % 25 == 0) {
      S.reset();
      S = std::make_unique<Session>();       // a fresh platform now and then; state may pile up between
    }
    // Even rounds begin with load and start. A session lasts 25 rounds, so these also meet a
    // platform that is already loaded and must still answer in form.
    std::string Script = Round % 2 == 0 ? "load\nstart\n" : "";
    const unsigned Lines = 1 + Random() % 25;
    for (unsigned Line = 0; Line < Lines; ++Line) {
      const unsigned Count = 1 + Random() % 5;
      for (unsigned i = 0; i < Count; ++i) {
        // The first word comes from the full list, not just from the commands, so a line may well
        // begin with an argument.
        Script += (i == 0 ? "" : " ") + Words[Random() % Words.size()];
      }
      Script += "\n";
    }
    const PlayedScenario R = PlayFuzz(*S, Script);
    ExpectWellFormed(R, Script);
  }
}

TEST(ScenarioRobustness, OversizedInputIsRefusedWithoutBeingSwallowed)
{
  const PlayedScenario Long = PlayFuzz("load\n" + std::string(1024 * 1024, 'x'));
  EXPECT_EQ(Long.Status, ExitUsageError);
  EXPECT_EQ(Long.Err, "fuzz.sim:2: line longer than 4096 characters\n");

  // Without the length of 12 the string would stop at the NUL and the script would hold no binary
  // data.
  const PlayedScenario Nul = PlayFuzz(std::string("load\nstart\0\n", 12));
  EXPECT_EQ(Nul.Status, ExitUsageError);
  EXPECT_EQ(Nul.Err, "fuzz.sim:2: binary data (a NUL byte): not a scenario\n");

  std::string Many;
  for (int i = 0; i < 3000; ++i) {
    Many += "peek status\n";
  }
  // Many short lines must pass: the 4096 character limit applies to each line, not to the script's
  // 36000 characters.
  EXPECT_EQ(PlayFuzz(Many).Status, ExitPassed);
}

} // namespace
