// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "GtkwSaveFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using vp::recording::SignalTrace;
using vp::recording::WaveformProbe;

// The window the file asks for, and the wave pane GTKWave gives it then
// (what the signal tree, the names and the borders leave: 740 px as
// GTKWave 3.3 reports it, Tests/Tools/check-waveform.py).
constexpr unsigned WindowWidth = 1280;
constexpr unsigned WindowHeight = 760;
constexpr unsigned TreeWidth = 180;
constexpr unsigned NamesWidth = 240;
constexpr double WavePixels = 740;
// The run fills this share of the pane: a narrower pane than expected (a
// larger font, a window manager's border) still shows the end.
constexpr double RunShare = 0.9;
// GTKWave's zoom z shows 2^-z time units in one frame of 200 pixels.
constexpr double FramePixels = 200;

// The first line of the files written here.
constexpr std::string_view Header = "[*] usbsmm-sim";

// Display flags (GTKWave's trace flags, hexadecimal in the file).
constexpr const char *Binary = "28";  // right-justified, binary: one-bit lines
constexpr const char *Hex = "22";     // right-justified, hexadecimal: bytes
constexpr const char *Decimal = "24"; // right-justified, decimal: depths and codes
constexpr const char *GroupBegin = "800200";
constexpr const char *GroupEnd = "1000200";

std::string Absolute(const std::string &Path)
{
  std::error_code Error;
  const fs::path Full = fs::absolute(Path, Error);
  return Error ? Path : Full.lexically_normal().string();
}

// The name GTKWave gives a declared signal: its scope path, its name and,
// for a vector, its bit range.
std::string FullName(const SignalTrace::Signal &Signal)
{
  std::string Name = Signal.Scope + "." + Signal.Name;
  if (Signal.Width > 1) {
    Name += "[" + std::to_string(Signal.Width - 1) + ":0]";
  }
  return Name;
}

const char *Format(const SignalTrace::Signal &Signal)
{
  if (Signal.Width == 1) {
    return Binary;
  }
  const bool Counted = Signal.Name.ends_with("_depth") || Signal.Name == "smi_kind";
  return Counted ? Decimal : Hex;
}

// The zoom at which the run, 0 to End ns, takes RunShare of the pane.
double ZoomFor(uint64_t EndNanoseconds)
{
  const double Time = std::max<double>(static_cast<double>(EndNanoseconds), 1);
  return -std::log2(Time * FramePixels / (WavePixels * RunShare));
}

void WriteView(std::ostream &Out, const std::string &Dump, const std::string &Save, uint64_t EndNanoseconds)
{
  char Zoom[32];
  std::snprintf(Zoom, sizeof Zoom, "%.6f", ZoomFor(EndNanoseconds));
  Out << Header << ": the signal groups and view of " << fs::path(Dump).filename().string() << "\n"
      << "[dumpfile] \"" << Absolute(Dump) << "\"\n"
      << "[savefile] \"" << Absolute(Save) << "\"\n"
      << "[timestart] 0\n"
      << "[size] " << WindowWidth << " " << WindowHeight << "\n"
      << "[pos] -1 -1\n"
      << "*" << Zoom << " -1"; // no marker, and none of the 26 named ones
  for (unsigned Named = 0; Named < 26; ++Named) {
    Out << " -1";
  }
  Out << "\n[treeopen] usbsmm.\n"
      << "[sst_width] " << TreeWidth << "\n"
      << "[signals_width] " << NamesWidth << "\n"
      << "[sst_expanded] 1\n"
      << "[sst_vpaned_height] 200\n";
}

void WriteGroups(std::ostream &Out, const WaveformProbe &Probe)
{
  const std::vector<SignalTrace::Signal> &Signals = Probe.Trace().Signals();
  for (const WaveformProbe::Group &Group : Probe.Groups()) {
    if (Group.Signals.empty()) {
      continue;
    }
    Out << "@" << GroupBegin << "\n-" << Group.Name << "\n";
    const char *Last = "";
    for (unsigned Index : Group.Signals) {
      const char *Flags = Format(Signals[Index]);
      if (std::string(Flags) != Last) {
        Out << "@" << Flags << "\n";
        Last = Flags;
      }
      Out << FullName(Signals[Index]) << "\n";
    }
    Out << "@" << GroupEnd << "\n-" << Group.Name << "\n";
  }
}

} // namespace

std::string GtkwSaveFile::PathFor(const std::string &DumpPath)
{
  fs::path Path(DumpPath);
  std::string Extension = Path.extension().string();
  for (char &Each : Extension) {
    Each = static_cast<char>(std::tolower(static_cast<unsigned char>(Each)));
  }
  if (Extension == ".vcd") {
    return Path.replace_extension(".gtkw").string();
  }
  return DumpPath + ".gtkw";
}

bool GtkwSaveFile::Open(const std::string &DumpPath, std::string &Error)
{
  std::error_code Status;
  if (fs::exists(DumpPath, Status) && !fs::is_regular_file(DumpPath, Status)) {
    return true;
  }
  // A save file that GTKWave wrote (the user's own layout) is kept.
  const std::string Path = PathFor(DumpPath);
  std::ifstream Existing(Path);
  std::string First;
  if (Existing && std::getline(Existing, First) && !First.starts_with(Header)) {
    return true;
  }
  Dump = DumpPath;
  return File.Open(Path, OutputKind::Gtkw, Error);
}

bool GtkwSaveFile::Write(const WaveformProbe &Probe, std::string &Error)
{
  if (!File.IsOpen()) {
    return true;
  }
  WriteView(File.Stream(), Dump, File.Path(), Probe.Trace().EndNanoseconds());
  WriteGroups(File.Stream(), Probe);
  return File.Commit(Error);
}
