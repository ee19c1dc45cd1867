// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "OutputFile.h"

#include <cerrno>
#include <cstring>

// Opens, truncates and flushes the file of a recording; both failures are worded from errno, so
// Refusal has to run right after the failing stream call.
std::string OutputFile::Refusal() const
{
  return "cannot write '" + Path + "': " + std::strerror(errno);
}

bool OutputFile::Open(const std::string &NewPath, std::string &Error)
{
  Path = NewPath;
  File.open(Path, std::ios::binary | std::ios::trunc);
  if (!File) {
    Error = Refusal();
    return false;
  }
  return true;
}

bool OutputFile::Finish(std::string &Error)
{
  File.flush();
  if (!File) {
    Error = Refusal();
    return false;
  }
  return true;
}
