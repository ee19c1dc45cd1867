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

// Nothing when the file cannot be read or holds no instruction counts.
std::optional<uint64_t> InstructionsInTrees(const std::string &ProfilePath, const std::vector<std::string> &Trees);

} // namespace bench
