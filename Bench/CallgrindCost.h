// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads a callgrind profile (written with --compress-strings=no
// --compress-pos=no) and adds up the instructions executed in the lines of
// the given source trees: the self cost of their code, inlined code
// included, without what it calls elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Which functions count, by the start of their (demangled) names: with Only
// given, just those; else all but those in Leave.
struct FunctionScope {
  std::vector<std::string> Only;
  std::vector<std::string> Leave;
};

// Nothing when the file cannot be read or holds no instruction counts.
std::optional<uint64_t> InstructionsInTrees(const std::string &ProfilePath, const std::vector<std::string> &Trees,
                                            const FunctionScope &Scope = {});

} // namespace bench
