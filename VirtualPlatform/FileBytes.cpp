// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FileBytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vp {

std::vector<uint8_t> ReadFileBytes(const std::string &Path, const std::string &What)
{
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    throw std::runtime_error("cannot read " + (What.empty() ? Path : What + " " + Path));
  }
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

} // namespace vp
