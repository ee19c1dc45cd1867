// SPDX-License-Identifier: BSD-2-Clause-Patent
// The file a recording (--vcd, --timeline) goes to. It is opened before the
// run, so that a path that cannot be written fails before anything runs,
// and written when the run ends.
#pragma once

#include <fstream>
#include <string>

class OutputFile {
public:
  bool Open(const std::string &Path, std::string &Error);
  std::ostream &Stream() { return File; }
  // Flushes; false (and Error) when the file could not take it all.
  bool Finish(std::string &Error);

private:
  std::string Refusal() const;

  std::string Path;
  std::ofstream File;
};
