// SPDX-License-Identifier: BSD-2-Clause-Patent
// The name of an address in the process's own code, for messages about the
// hosted module: "EhciClearUsbSts(unsigned long, unsigned int)+0x2c" where
// the dynamic symbols name the function (executables export theirs,
// CMakeLists.txt), "UsbSmmCoreTests+0x1a2c0" (the file and offset, for
// addr2line) where they do not, the address in hexadecimal otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace vp {

std::string ProcessCodeName(uint64_t Address);

} // namespace vp
