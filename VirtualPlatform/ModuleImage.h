// The module as the platform loads it: its state records put back to their
// load-time values, and its entry points as the platform calls them.
#pragma once

namespace vp {

void ResetModuleRecords();
void RunKbcTrapEntry();

} // namespace vp
