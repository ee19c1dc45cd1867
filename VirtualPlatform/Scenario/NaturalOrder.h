// SPDX-License-Identifier: BSD-2-Clause-Patent
// The order in which people list names with numbers in them: runs of
// digits compare by their value, so f2 comes before f10 and kp-9 before
// kp-10; letters compare without regard to case.
#pragma once

#include <string>
#include <vector>

namespace vp::scenario {

bool NaturalLess(const std::string &A, const std::string &B);
void SortNaturally(std::vector<std::string> &Names);

} // namespace vp::scenario
