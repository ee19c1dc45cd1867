// SPDX-License-Identifier: BSD-2-Clause-Patent
// The file a recording (--vcd, --timeline, the GTKWave save file) goes to.
// No output destroys anything a user keeps: a path that is one of the run's
// inputs, that names a scenario (.sim), or that holds a file of another
// kind is refused when the output is opened, before anything runs. What is
// written goes to a temporary file beside the path and takes its place only
// at Commit, so a run that fails or is killed leaves an earlier file whole.
//
//   OutputFile File;
//   if (!File.Open(Path, OutputKind::Vcd, Error)) ... refused, exit 2
//   File.Stream() << ...;
//   if (!File.Commit(Error)) ...              the earlier file stays
#pragma once

#include <fstream>
#include <string>

enum class OutputKind {
  Vcd,
  Svg,
  Gtkw
};

class OutputFile {
public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Not committed: the temporary file goes, the path keeps what it held.
  ~OutputFile();

  // A file this run reads (Role: "the scenario", "the image", ...); no
  // output may be written over it. Call before the outputs are opened.
  static void ProtectInput(const std::string &Path, const std::string &Role);

  // False, with Error saying why, when Path must not or cannot be written.
  bool Open(const std::string &Path, OutputKind Kind, std::string &Error);
  std::ostream &Stream() { return File; }
  // Writes the file out and puts it in place of Path; false (and Error,
  // Path left as it was) when that failed.
  bool Commit(std::string &Error);
  bool IsOpen() const { return !Target.empty() && !Committed; }
  // Removes the temporary file of every output not committed; for a
  // process about to end without its destructors (a signal).
  static void RemoveUncommitted();
  const std::string &Path() const { return Given; }

private:
  // The temporary file goes, if there is one.
  void Forget();

  std::string Given;     // as the user wrote it, for messages
  std::string Target;    // the file that Commit replaces (a link followed)
  std::string Temporary; // empty when Target is written directly (a device, a pipe)
  bool Committed = false;
  std::ofstream File;
};
