// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SMI paths whose cost the benchmark measures: for each, the platform
// it runs on (scenario lines), what puts the platform back before every
// event, the event itself, and the budgets the event must stay within.
// Tests check the access counts; the bench workflow also the instructions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallgrindCost.h"
#include "SeamCounts.h"

namespace vp::scenario {
class Session;
}

namespace bench {

using Step = std::function<void(vp::scenario::Session &)>;

struct SmiPath {
  std::string Name;
  std::string SetUp;           // scenario lines, played once
  Step Prepare;                // before every event, not measured
  Step Event;                  // the event measured
  unsigned Units;              // the figures are per unit (idle controllers), else 1
  uint64_t InstructionBudget;  // the module's own instructions per unit
  vp::SeamCounts AccessBudget; // at most this many accesses of each kind per unit
  FunctionScope Scope = {};    // the module functions whose instructions count (default all)
};

const std::vector<SmiPath> &SmiPaths();
const SmiPath *FindSmiPath(const std::string &Name);

// A session with the path's set-up played and its event run once (the
// first of a kind may find caches cold). Throws std::runtime_error when a
// line of the set-up, preparation or event does not do what it should.
std::unique_ptr<vp::scenario::Session> StartPath(const SmiPath &Path);
void PreparePath(const SmiPath &Path, vp::scenario::Session &Session);

// The accesses of one event; the event runs Repeats times and every run must
// show the same counts (Same tells), as the platform is deterministic.
struct AccessMeasurement {
  vp::SeamCounts PerUnit;
  bool Same = true;
  bool Divisible = true;
};
AccessMeasurement MeasureAccesses(const SmiPath &Path, unsigned Repeats);

// Each kind within its budget.
bool WithinBudget(const vp::SeamCounts &Counts, const vp::SeamCounts &Budget);
uint64_t Total(const vp::SeamCounts &Counts);

} // namespace bench
