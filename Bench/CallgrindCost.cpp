// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "CallgrindCost.h"

#include <fstream>
#include <sstream>

namespace bench {

namespace {

bool StartsWith(const std::string &Text, const std::string &Prefix)
{
  return Text.compare(0, Prefix.size(), Prefix) == 0;
}

bool StartsWithAny(const std::string &Text, const std::vector<std::string> &Prefixes)
{
  for (const std::string &Prefix : Prefixes) {
    if (StartsWith(Text, Prefix)) {
      return true;
    }
  }
  return false;
}

bool Counts(const std::string &Function, const FunctionScope &Scope)
{
  return Scope.Only.empty() ? !StartsWithAny(Function, Scope.Leave) : StartsWithAny(Function, Scope.Only);
}

} // namespace

// The lines of the format that matter here: fl= names the file of the
// function that fn= starts; fi= and fe= switch to the file of inlined code
// until the next fn=, whose code (inlined code included) counts if the
// scope takes the function; a calls= line is followed by the inclusive cost of
// the call, which belongs to the callee and is skipped; every other line
// that starts with a digit is "LINE Ir" of self cost.
std::optional<uint64_t> InstructionsInTrees(const std::string &ProfilePath, const std::vector<std::string> &Trees,
                                            const FunctionScope &Scope)
{
  std::ifstream Profile(ProfilePath);
  if (!Profile) {
    return std::nullopt;
  }
  std::string Line;
  std::string FunctionFile;
  std::string CostFile;
  bool CountsFile = false;
  bool CountsFunction = true;
  bool SkipNext = false;
  bool SawEvents = false;
  uint64_t Sum = 0;
  while (std::getline(Profile, Line)) {
    if (Line.empty()) {
      continue;
    }
    if (StartsWith(Line, "events:")) {
      SawEvents = Line.find("Ir") != std::string::npos;
    } else if (StartsWith(Line, "fl=")) {
      FunctionFile = CostFile = Line.substr(3);
      CountsFile = StartsWithAny(CostFile, Trees);
    } else if (StartsWith(Line, "fi=") || StartsWith(Line, "fe=")) {
      CostFile = Line.substr(3);
      CountsFile = StartsWithAny(CostFile, Trees);
    } else if (StartsWith(Line, "fn=")) {
      CostFile = FunctionFile;
      CountsFile = StartsWithAny(CostFile, Trees);
      CountsFunction = Counts(Line.substr(3), Scope);
    } else if (StartsWith(Line, "calls=")) {
      SkipNext = true;
    } else if (Line[0] >= '0' && Line[0] <= '9') {
      if (SkipNext) {
        SkipNext = false;
        continue;
      }
      if (CountsFile && CountsFunction) {
        std::istringstream Fields(Line);
        uint64_t Position = 0;
        uint64_t Instructions = 0;
        if (Fields >> Position >> Instructions) {
          Sum += Instructions;
        }
      }
    }
  }
  if (!SawEvents) {
    return std::nullopt;
  }
  return Sum;
}

} // namespace bench
