// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ProtectedInput {
  std::string Path;
  std::string Role;
};

std::vector<ProtectedInput> &Inputs()
{
  static std::vector<ProtectedInput> All;
  return All;
}

// The files the outputs opened so far will replace: two outputs of one run
// never go to one file.
std::vector<std::string> &Claimed()
{
  static std::vector<std::string> All;
  return All;
}

// The temporary files not yet in place, for RemoveUncommitted: a signal
// ends the process without the destructors.
std::mutex &PendingLock()
{
  static std::mutex Lock;
  return Lock;
}

std::map<const OutputFile *, std::string> &Pending()
{
  static std::map<const OutputFile *, std::string> All;
  return All;
}

const char *KindName(OutputKind Kind)
{
  switch (Kind) {
    case OutputKind::Vcd:
      return "a value change dump (VCD)";
    case OutputKind::Svg:
      return "an SVG picture";
    case OutputKind::Gtkw:
      return "a GTKWave save file";
  }
  return "a recording";
}

std::string_view WithoutLeadingSpace(std::string_view Text)
{
  const size_t First = Text.find_first_not_of(" \t\r\n");
  return First == std::string_view::npos ? std::string_view() : Text.substr(First);
}

// A dump opens with one of its header sections.
bool LooksLikeVcd(std::string_view Text)
{
  Text = WithoutLeadingSpace(Text);
  for (std::string_view Keyword : {"$date", "$version", "$timescale", "$comment", "$scope", "$var"}) {
    if (Text.starts_with(Keyword)) {
      return true;
    }
  }
  return false;
}

// Past the byte-order mark, the XML declaration, comments and a doctype,
// the root element is <svg>: an XHTML page or another XML file is not one.
bool LooksLikeSvg(std::string_view Text)
{
  if (Text.starts_with("\xEF\xBB\xBF")) {
    Text.remove_prefix(3);
  }
  for (;;) {
    Text = WithoutLeadingSpace(Text);
    const std::string_view Close = Text.starts_with("<?")     ? "?>"
                                   : Text.starts_with("<!--") ? "-->"
                                   : Text.starts_with("<!")   ? ">"
                                                              : "";
    if (Close.empty()) {
      break;
    }
    const size_t End = Text.find(Close);
    if (End == std::string_view::npos) {
      return false;
    }
    Text.remove_prefix(End + Close.size());
  }
  return Text.starts_with("<svg") && (Text.size() == 4 || std::strchr(" \t\r\n>/", Text[4]) != nullptr);
}

// A save file is made of "[section] value" lines, GTKWave's own first.
bool LooksLikeGtkw(std::string_view Text)
{
  return WithoutLeadingSpace(Text).starts_with("[");
}

bool LooksLike(OutputKind Kind, std::string_view Text)
{
  switch (Kind) {
    case OutputKind::Vcd:
      return LooksLikeVcd(Text);
    case OutputKind::Svg:
      return LooksLikeSvg(Text);
    case OutputKind::Gtkw:
      return LooksLikeGtkw(Text);
  }
  return false;
}

// The start of an existing file, enough to tell its kind; false when it
// cannot be read.
bool ReadHead(const std::string &Path, std::string &Head)
{
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    return false;
  }
  Head.resize(4096);
  In.read(Head.data(), static_cast<std::streamsize>(Head.size()));
  Head.resize(static_cast<size_t>(In.gcount()));
  return !In.bad();
}

bool NamesScenario(const std::string &Path)
{
  const std::string Name = fs::path(Path).filename().string();
  return Name.size() > 4 && strcasecmp(Name.c_str() + Name.size() - 4, ".sim") == 0;
}

std::string Reason()
{
  return std::strerror(errno);
}

// The file a path names: links followed, absolute first (a relative path
// none of whose parts exists stays relative otherwise, and "x.vcd" would
// not meet "./x.vcd").
std::string Resolved(const std::string &Path)
{
  std::error_code Code;
  const fs::path Full = fs::weakly_canonical(fs::absolute(Path, Code), Code);
  return Code ? Path : Full.string();
}

// Why Path must not be written as an output of Kind (Existing: the file
// there, or null); empty when it may.
std::string Refusal(const std::string &Path, OutputKind Kind, const struct stat *Existing, const std::string &Where)
{
  if (NamesScenario(Path)) {
    return "will not write '" + Path + "': a name ending in .sim is a scenario's" +
           " (an output option takes the output's name first, then the scenario: --vcd OUT.vcd FILE.sim)";
  }
  std::error_code Code;
  for (const ProtectedInput &Input : Inputs()) {
    if (Existing != nullptr && fs::equivalent(Path, Input.Path, Code)) {
      return "will not write over '" + Path + "': it is " + Input.Role + " of this run";
    }
  }
  if (Existing != nullptr && S_ISDIR(Existing->st_mode)) {
    return "cannot write '" + Path + "': it is a directory";
  }
  for (const std::string &Other : Claimed()) {
    if (Other == Where) {
      return "'" + Path + "' is already another output of this run";
    }
  }
  std::string Head;
  if (Existing != nullptr && S_ISREG(Existing->st_mode)) {
    if (!ReadHead(Path, Head)) {
      return "will not write over '" + Path + "': cannot read what it holds: " + Reason();
    }
    if (!Head.empty() && !LooksLike(Kind, Head)) {
      return "will not write over '" + Path + "': it holds something that is not " + KindName(Kind) +
             " (choose another name, or remove it first)";
    }
  }
  return "";
}

// A new file beside Target (same directory, so that rename replaces Target
// in one step), created here and nowhere else, with the mode Target has or
// a new file would get. Empty when it cannot be created (errno says why).
std::string CreateTemporaryBeside(const std::string &Target, const struct stat *Existing)
{
  const fs::path Where(Target);
  for (unsigned Attempt = 0; Attempt < 100; ++Attempt) {
    const std::string Name = "." + Where.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(Attempt);
    const std::string Path = (Where.parent_path() / Name).string();
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0 && errno == EEXIST) {
      continue;
    }
    if (Fd < 0) {
      return "";
    }
    if (Existing != nullptr) {
      fchmod(Fd, Existing->st_mode & 07777);
    }
    close(Fd);
    return Path;
  }
  errno = EEXIST;
  return "";
}

} // namespace

void OutputFile::ProtectInput(const std::string &Path, const std::string &Role)
{
  Inputs().push_back({Path, Role});
}

bool OutputFile::Open(const std::string &Path, OutputKind Kind, std::string &Error)
{
  Given = Path;
  struct stat Existing = {};
  const bool Exists = stat(Path.c_str(), &Existing) == 0;
  const std::string Where = Resolved(Path);
  Error = Refusal(Path, Kind, Exists ? &Existing : nullptr, Where);
  if (!Error.empty()) {
    return false;
  }
  // A device or a pipe keeps nothing that a failed run could spoil: it is
  // written directly.
  const bool Direct = Exists && !S_ISREG(Existing.st_mode);
  if (!Direct) {
    Temporary = CreateTemporaryBeside(Where, Exists ? &Existing : nullptr);
    if (Temporary.empty()) {
      Error = "cannot write '" + Path + "': " + Reason();
      return false;
    }
    const std::lock_guard<std::mutex> Hold(PendingLock());
    Pending()[this] = Temporary;
  }
  File.open(Direct ? Where : Temporary, std::ios::binary | std::ios::trunc);
  if (!File) {
    Error = "cannot write '" + Path + "': " + Reason();
    Forget();
    return false;
  }
  Target = Where;
  Claimed().push_back(Target);
  return true;
}

bool OutputFile::Commit(std::string &Error)
{
  if (Committed) {
    return true;
  }
  if (Target.empty()) {
    Error = "'" + Given + "' was never opened";
    return false;
  }
  errno = 0;
  File.close();
  if (File.fail()) {
    Error = "cannot write '" + Given + "': " + (errno != 0 ? Reason() : std::string("write failed"));
  } else if (!Temporary.empty() && std::rename(Temporary.c_str(), Target.c_str()) != 0) {
    Error = "cannot put the new '" + Given + "' in place: " + Reason();
  } else {
    const std::lock_guard<std::mutex> Hold(PendingLock());
    Pending().erase(this);
    Temporary.clear();
    Committed = true;
    return true;
  }
  // What did not reach its place goes; the earlier file stays as it was.
  Forget();
  return false;
}

void OutputFile::Forget()
{
  if (Temporary.empty()) {
    return;
  }
  const std::lock_guard<std::mutex> Hold(PendingLock());
  Pending().erase(this);
  unlink(Temporary.c_str());
  Temporary.clear();
}

void OutputFile::RemoveUncommitted()
{
  const std::lock_guard<std::mutex> Hold(PendingLock());
  for (const auto &[Owner, Path] : Pending()) {
    unlink(Path.c_str());
  }
  Pending().clear();
}

OutputFile::~OutputFile()
{
  File.close();
  Forget();
}
