// SPDX-License-Identifier: BSD-2-Clause-Patent
// "Did you mean": a slip in a command, peek, key or status name is answered
// with the names meant; a word near nothing gets no guess.
#include <gtest/gtest.h>

#include "ScenarioPlay.h"
#include "Scenario/Suggest.h"

namespace {

using namespace vp::scenario;

TEST(SuggestTest, MessagesNameTheWordMeant)
{
  const struct {
    const char *Script;
    const char *Message;
  } Cases[] = {
    // one letter left out, one too many, one wrong, two swapped; any case
    {"lod\n", "t.sim:1: unknown command 'lod' (did you mean 'load'? usbsmm-sim --help lists the commands)\n"},
    {"attachh keyboard K1\n", "t.sim:1: unknown command 'attachh' (did you mean 'attach'? usbsmm-sim --help lists the commands)\n"},
    {"HOST-INIR\n", "t.sim:1: unknown command 'HOST-INIR' (did you mean 'host-init'? usbsmm-sim --help lists the commands)\n"},
    {"peek statsu\n", "t.sim:1: peek: unknown value 'statsu' (did you mean 'status'? usbsmm-sim --help lists them)\n"},
    {"load -> EFI_NOT_FUOND\n", "t.sim:1: 'EFI_NOT_FUOND' is not an EFI status name (did you mean 'EFI_NOT_FOUND'?)\n"},
    {"load -> NOT_FOUND\n", "t.sim:1: 'NOT_FOUND' is not an EFI status name (did you mean 'EFI_NOT_FOUND'?)\n"},
    // two names as near: both
    {"load\nattach keyboard K\nkeys K shift\n", "t.sim:3: keys: unknown key 'shift' (did you mean 'lshift' or 'rshift'? usbsmm-sim --keys lists them)\n"},
    // nothing near: no guess, the hint alone
    {"frobnicate 1\n", "t.sim:1: unknown command 'frobnicate' (usbsmm-sim --help lists the commands)\n"},
    {"peek xyz\n", "t.sim:1: peek: unknown value 'xyz' (usbsmm-sim --help lists them)\n"},
    {"load -> EFI_BOGUS_THING\n", "t.sim:1: 'EFI_BOGUS_THING' is not an EFI status name\n"},
  };
  for (const auto &Case : Cases) {
    const PlayedScenario R = Play(Case.Script);
    EXPECT_EQ(R.Status, ExitUsageError) << Case.Script;
    EXPECT_EQ(R.Err, Case.Message) << Case.Script;
  }
}

TEST(SuggestTest, NearnessGrowsWithTheWord)
{
  const std::vector<std::string> Names = {"in", "out", "load", "status", "update-controllers"};
  const struct {
    const char *Word;
    std::vector<std::string> Nearest;
  } Cases[] = {
    {"ou", {"out"}},
    {"xy", {}},             // both letters replaced: no slip
    {"lo", {}},             // two edits from load: too many for two letters
    {"stauts", {"status"}}, // a swap is one edit
    {"sttaus", {"status"}}, // two edits in six letters
    {"update-controler", {"update-controllers"}},
    {"load", {}}, // a known name needs no guess
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Closest(Case.Word, Names), Case.Nearest) << Case.Word;
  }
}

} // namespace
