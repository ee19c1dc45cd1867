// SPDX-License-Identifier: BSD-2-Clause-Patent
// The guest's DSDT: the PS/2 keyboard (PNP0303: ports 0x60 and 0x64,
// IRQ 1) and the PS/2 mouse (PNP0F13: IRQ 12) under \_SB, which is what a
// BIOS or an OS looks for before it sets up the 8042's two ports. The
// checksum byte is left 0 for the table loader to fill in. Without the
// keyboard it describes a machine whose keyboard is not on the 8042.
#pragma once

#include <cstdint>
#include <vector>

namespace vp::guest {

std::vector<uint8_t> BuildPs2Dsdt(bool WithKeyboard = true);

} // namespace vp::guest
