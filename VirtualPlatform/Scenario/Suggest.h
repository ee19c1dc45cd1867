// SPDX-License-Identifier: BSD-2-Clause-Patent
// "Did you mean" for a name that is not known: the known names within a
// small edit distance of it (letters inserted, deleted, replaced, or two
// neighbours swapped; letter case ignored), so that a slip of the fingers
// is answered with the word that was meant.
#pragma once

#include <string>
#include <vector>

namespace vp::scenario {

// The names nearest to Word, when near enough to be a slip (one edit in a
// word of up to 4 letters, two up to 8, three beyond), in table order; at
// most three, none when Word is one of them.
std::vector<std::string> Closest(const std::string &Word, const std::vector<std::string> &Names);

// "did you mean 'attach'? " or "did you mean 'in' or 'out'? ", or "" when
// nothing is near: to put in front of a message's hint.
std::string DidYouMean(const std::string &Word, const std::vector<std::string> &Names);

// The edit distance above, case-insensitive.
size_t EditDistance(const std::string &A, const std::string &B);

} // namespace vp::scenario
