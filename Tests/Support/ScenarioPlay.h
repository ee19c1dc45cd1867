// SPDX-License-Identifier: BSD-2-Clause-Patent
// Plays scenario text on a session and keeps what it printed, for tests of
// the interpreter and of what scenarios drive.
#pragma once

#include <sstream>
#include <string>

#include "Scenario/ScenarioSession.h"

struct PlayedScenario {
  int Status;
  std::string Out;
  std::string Err;
};

inline PlayedScenario PlayOn(vp::scenario::Session &S, const std::string &Script, const std::string &Name = "t.sim")
{
  std::ostringstream Out;
  std::ostringstream Err;
  S.SetStreams(Out, Err);
  const int Status = S.RunText(Script, Name);
  return {Status, Out.str(), Err.str()};
}

inline PlayedScenario Play(const std::string &Script, const std::string &Name = "t.sim")
{
  vp::scenario::Session S;
  return PlayOn(S, Script, Name);
}
