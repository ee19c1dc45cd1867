// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/TimelineSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include "Recording/TimeFolding.h"

namespace vp::recording {

namespace {

// Writes the recorded lanes, marks and spans as SVG text straight to a stream. WriteTimelineSvg
// collects the times that will be drawn, builds one TimeFolding from them and passes it to the
// helpers, so bands, spans, marks and axis agree on x. A time becomes Left plus Scale.X, and a
// lane index becomes y through LaneY. SVG paints in document order, so the order of the helper
// calls is the stacking order: lane backgrounds first, then fold bands, spans, marks and the axis.
constexpr double Left = 130; // lane names
constexpr double Right = 30;
constexpr double Top = 58; // title and legend
// The offsets inside a lane assume this height: a mark's tick covers 4 to 14, a span's bar 9 to
// 21, and a mark's label has its baseline at 25.
constexpr double LaneHeight = 30;
constexpr double AxisHeight = 46;
// No font is measured. Text widths are estimated as the byte count times this, and both the legend
// spacing and the label fitting depend on it.
constexpr double CharWidth = 6.6; // of the 11 px labels

// The class names must match the Style strings carried by marks and spans and those in Legend; a
// rect whose class has no rule falls back to SVG's black fill. Class rules win over the bare text
// rule, so .label is 10 px, not 11. The text goes into the document unescaped and so must not
// contain '<' or '&'.
const char *Style = R"(
  text { font-family: sans-serif; font-size: 11px; fill: #222; }
  .title { font-size: 15px; font-weight: bold; }
  .lane-name { font-weight: bold; }
  .lane-even { fill: #f6f7f9; }
  .lane-odd { fill: #ffffff; }
  .axis { stroke: #555; stroke-width: 1; }
  .tick { stroke: #999; stroke-width: 1; }
  .tick-label { font-size: 10px; fill: #444; }
  .fold { fill: #e4e4e4; stroke: #b0b0b0; stroke-dasharray: 3 2; }
  .fold-label { font-size: 9px; fill: #555; }
  .label { font-size: 10px; font-family: monospace; }
  .port-in { fill: #1f77b4; }
  .port-out { fill: #ff7f0e; }
  .port-untrapped { fill: #bbbbbb; }
  .smi-trap { fill: #d62728; }
  .smi-usb { fill: #2ca02c; }
  .smi-sw { fill: #9467bd; }
  .smi-guided { fill: #8c564b; }
  .smi-iotrap { fill: #e377c2; }
  .smi-storm { fill: #000000; }
  .irq { fill: #bcbd22; }
  .obf-kbd { fill: #17becf; }
  .obf-aux { fill: #7f7fff; }
  .usb-report { fill: #2ca02c; }
  .usb-enum { fill: #555555; }
  .text { fill: #d62728; }
)";

// Makes text fit for element content and for double-quoted attributes. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 intact; that needs the cast to unsigned char, since a signed char
// would make them negative and turn them into '?'.
std::string Escape(const std::string &Text)
{
  std::string Out;
  for (char Each : Text) {
    switch (Each) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '"': Out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(Each) < 0x20 && Each != '\n' && Each != '\t') {
          Out += '?';
        } else {
          Out += Each;
        }
    }
  }
  return Out;
}

// Coordinates are rounded to a tenth of a pixel: 136.66 becomes 136.7.
std::string Number(double Value)
{
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.1f", Value);
  return Text;
}

// Three decimals keep the exact microsecond: 1234567 gives "1234.567 ms". The unit is fixed so
// that tick labels can be compared with each other, unlike Duration.
std::string Milliseconds(uint64_t Microseconds)
{
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.3f ms", static_cast<double>(Microseconds) / 1e3);
  return Text;
}

// Picks the unit by size: 999 gives "999 us", 1000 gives "1.0 ms", 2500000 gives "2.50 s". The
// unit is chosen before rounding, so 999999 reads "1000.0 ms".
std::string Duration(uint64_t Microseconds)
{
  char Text[32];
  if (Microseconds >= 1000000) {
    std::snprintf(Text, sizeof Text, "%.2f s", static_cast<double>(Microseconds) / 1e6);
  } else if (Microseconds >= 1000) {
    std::snprintf(Text, sizeof Text, "%.1f ms", static_cast<double>(Microseconds) / 1e3);
  } else {
    std::snprintf(Text, sizeof Text, "%llu us", static_cast<unsigned long long>(Microseconds));
  }
  return Text;
}

// Top edge of a lane. The lane count itself is a valid argument and gives the bottom of the last
// lane: 7 lanes end at 58 + 7 * 30 = 268.
double LaneY(unsigned Lane)
{
  return Top + Lane * LaneHeight;
}

void Legend(std::ostream &Out)
{
  // clang-format off
  const struct {
    const char *Style;
    // Written without Escape, so a name must stay free of markup characters.
    const char *Name;
  } Entries[] = {{"port-in", "in"}, {"port-out", "out"}, {"smi-trap", "SMI port trap"}, {"smi-usb", "SMI USB"},
                 {"smi-sw", "SMI software"}, {"smi-guided", "SMI GUIDed"}, {"smi-iotrap", "SMI I/O trap"},
                 {"obf-kbd", "output full (keyboard)"}, {"obf-aux", "output full (mouse)"}, {"usb-report", "USB report"}};
  // clang-format on
  double X = Left;
  for (const auto &Each : Entries) {
    Out << "<rect class=\"" << Each.Style << "\" x=\"" << Number(X) << "\" y=\"34\" width=\"10\" height=\"10\"/>"
        << "<text x=\"" << Number(X + 14) << "\" y=\"43\">" << Each.Name << "</text>\n";
    // 24 is the 10 px box, 4 px before the text and 10 px after it. "in" takes 24 + 2 * 6.6 =
    // 37.2, so the second entry starts at 167.2.
    X += 24 + CharWidth * static_cast<double>(std::string(Each.Name).size());
  }
}

void Lanes(std::ostream &Out, const TimelineRecorder &Timeline, double Width)
{
  for (unsigned Lane = 0; Lane < Timeline.Lanes().size(); ++Lane) {
    // The background is opaque and covers the name column too, so it has to come before anything
    // else drawn in the lane.
    Out << "<rect class=\"" << (Lane % 2 == 0 ? "lane-even" : "lane-odd") << "\" x=\"0\" y=\"" << Number(LaneY(Lane))
        << "\" width=\"" << Number(Width) << "\" height=\"" << Number(LaneHeight) << "\"/>"
        << "<text class=\"lane-name\" x=\"8\" y=\"" << Number(LaneY(Lane) + 19) << "\">"
        << Escape(Timeline.Lanes()[Lane]) << "</text>\n";
  }
}

void Folds(std::ostream &Out, const TimeFolding &Scale, double Bottom)
{
  // Leaves 2 px free on either side of the band: a 20 px fold gets a 16 px band. Below 5 px the
  // band stays at 1 px, centred in the fold.
  const double Band = std::max(Scale.FoldWidth() - 4, 1.0);
  for (const TimeFolding::Fold &Each : Scale.Folds()) {
    const double X = Left + Each.X;
    Out << "<g><title>" << Milliseconds(Each.From) << " to " << Milliseconds(Each.To) << ": idle "
        << Duration(Each.To - Each.From) << ", folded</title>"
        << "<rect class=\"fold\" x=\"" << Number(X + (Scale.FoldWidth() - Band) / 2) << "\" y=\"" << Number(Top)
        << "\" width=\"" << Number(Band) << "\" height=\"" << Number(Bottom - Top) << "\"/>";
    // The length of the gap stands in the band where a line of text fits.
    if (Scale.FoldWidth() >= 10) {
      // Turned by -90 degrees the text reads upwards from just above the bottom, with its glyphs
      // to the left of the baseline. The 3 px shift to the right therefore centres them in the
      // band.
      Out << "<text class=\"fold-label\" transform=\"translate(" << Number(X + Scale.FoldWidth() / 2 + 3) << ","
          << Number(Bottom - 4) << ") rotate(-90)\">+" << Duration(Each.To - Each.From) << "</text>";
    }
    Out << "</g>\n";
  }
}

// Ticks at the start of each stretch between folds, and inside a stretch
// at a round step no closer than 90 px.
void Axis(std::ostream &Out, const TimeFolding &Scale, uint64_t End, double Bottom)
{
  Out << "<line class=\"axis\" x1=\"" << Number(Left) << "\" y1=\"" << Number(Bottom) << "\" x2=\""
      << Number(Left + Scale.Width()) << "\" y2=\"" << Number(Bottom) << "\"/>\n";
  // Climbs 1, 2, 5, 10, 20 and so on until a step is at least 90 px wide. At 0.02 px per
  // microsecond, 2000 gives 40 px and 5000 gives 100 px, so 5000 is taken. The loop counts on a
  // positive scale.
  double Step = 1;
  while (Step * Scale.PixelsPerMicrosecond() < 90) {
    // The power of ten at or below Step, which leaves a ratio of 1, 2 or 5: 200 has decade 100 and
    // ratio 2, so 500 follows.
    const double Decade = std::pow(10, std::floor(std::log10(Step)));
    Step = Step / Decade < 2 ? 2 * Decade : (Step / Decade < 5 ? 5 * Decade : 10 * Decade);
  }
  // The parts of the time line left between folds, which relies on Folds() being in time order.
  // One fold from 100 to 900 with End 1000 gives 0 to 100 and 900 to 1000.
  std::vector<std::pair<uint64_t, uint64_t>> Stretches;
  uint64_t From = 0;
  for (const TimeFolding::Fold &Each : Scale.Folds()) {
    Stretches.emplace_back(From, Each.From);
    From = Each.To;
  }
  Stretches.emplace_back(From, End);
  double LastLabel = -1e9;
  for (const auto &[Start, Stop] : Stretches) {
    std::vector<uint64_t> Ticks = {Start};
    const auto Whole = static_cast<uint64_t>(Step);
    // Starts at the first multiple after Start, never at Start itself, which already has its tick:
    // with a step of 5000, both 5000 and 7000 continue at 10000. Step is at least 1, so the
    // division is defined.
    for (uint64_t At = (Start / Whole + 1) * Whole; At < Stop; At += Whole) {
      Ticks.push_back(At);
    }
    for (uint64_t At : Ticks) {
      const double X = Left + Scale.X(At);
      // LastLabel carries over from one stretch to the next, because a fold or a short stretch can
      // put ticks closer than the 90 px step. The later tick is dropped together with its label.
      if (X - LastLabel < 64) {
        continue;
      }
      LastLabel = X;
      Out << "<line class=\"tick\" x1=\"" << Number(X) << "\" y1=\"" << Number(Bottom) << "\" x2=\"" << Number(X)
          << "\" y2=\"" << Number(Bottom + 5) << "\"/><text class=\"tick-label\" x=\"" << Number(X) << "\" y=\""
          << Number(Bottom + 17) << "\" text-anchor=\"middle\">" << Milliseconds(At) << "</text>\n";
    }
  }
  Out << "<text class=\"tick-label\" x=\"" << Number(Left) << "\" y=\"" << Number(Bottom + 34)
      << "\">virtual time; shaded bands are idle gaps folded to a fixed width</text>\n";
}

void Spans(std::ostream &Out, const TimelineRecorder &Timeline, const TimeFolding &Scale)
{
  for (const TimelineSpan &Each : Timeline.Spans()) {
    const double X = Left + Scale.X(Each.From);
    // A span too short for the scale still gets 2 px, so it can be seen and its tooltip reached.
    const double Width = std::max(Left + Scale.X(Each.To) - X, 2.0);
    const double Y = LaneY(Each.Lane) + 9;
    // Style is written unescaped, unlike Tip and Label, so it has to be a plain class name.
    Out << "<g><title>" << Escape(Each.Tip) << "</title><rect class=\"" << Each.Style << "\" x=\"" << Number(X)
        << "\" y=\"" << Number(Y) << "\" width=\"" << Number(Width) << "\" height=\"12\"/>";
    // The label must fit inside the bar with 2 px on either side: four characters need more than
    // 30.4 px. Otherwise the text is left to the tooltip.
    if (!Each.Label.empty() && Width > CharWidth * static_cast<double>(Each.Label.size()) + 4) {
      Out << "<text class=\"label\" x=\"" << Number(X + 2) << "\" y=\"" << Number(Y + 10) << "\">"
          << Escape(Each.Label) << "</text>";
    }
    Out << "</g>\n";
  }
}

// A tick per mark; its label below the ticks where it does not run into
// the label drawn before it in the lane.
void Marks(std::ostream &Out, const TimelineRecorder &Timeline, const TimeFolding &Scale)
{
  // Right edge of the last label drawn in each lane, indexed by Lane, so a mark's lane must be
  // below the lane count. The start value lets the first label through.
  std::vector<double> LabelEnd(Timeline.Lanes().size(), -1e18);
  for (const TimelineMark &Each : Timeline.Marks()) {
    const double X = Left + Scale.X(Each.Microseconds);
    const double Y = LaneY(Each.Lane);
    Out << "<g><title>" << Escape(Each.Tip) << "</title><rect class=\"" << Each.Style << "\" x=\"" << Number(X - 1)
        << "\" y=\"" << Number(Y + 4) << "\" width=\"2\" height=\"10\"/>";
    const double LabelWidth = CharWidth * static_cast<double>(Each.Label.size());
    // The earlier label wins, which presumes marks in time order within a lane. A two-character
    // label at x 200 ends at 206.6, so the next of that size needs an x above 215.2.
    if (!Each.Label.empty() && X - LabelWidth / 2 > LabelEnd[Each.Lane] + 2) {
      LabelEnd[Each.Lane] = X + LabelWidth / 2;
      Out << "<text class=\"label\" x=\"" << Number(X) << "\" y=\"" << Number(Y + 25)
          << "\" text-anchor=\"middle\">" << Escape(Each.Label) << "</text>";
    }
    Out << "</g>\n";
  }
}

} // namespace

// The root element states the picture's size, so the scale and the layout are worked out before
// anything is written.
void WriteTimelineSvg(std::ostream &Out, const TimelineRecorder &Timeline, const std::string &Title)
{
  // The scale knows only the times listed here, so each one drawn below has to be added; order and
  // duplicates are left as they come. Zero and the end make the axis cover the whole run even with
  // no marks.
  std::vector<uint64_t> Times = {0, Timeline.EndMicroseconds()};
  for (const TimelineMark &Each : Timeline.Marks()) {
    Times.push_back(Each.Microseconds);
  }
  for (const TimelineSpan &Each : Timeline.Spans()) {
    Times.push_back(Each.From);
    Times.push_back(Each.To);
  }
  const TimeFolding Scale(std::move(Times), {});
  const double Bottom = LaneY(static_cast<unsigned>(Timeline.Lanes().size()));
  const double Width = Left + Scale.Width() + Right;
  const double Height = Bottom + AxisHeight;
  Out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(Width) << "\" height=\"" << Number(Height)
      << "\" viewBox=\"0 0 " << Number(Width) << " " << Number(Height) << "\">\n"
      << "<title>" << Escape(Title) << "</title>\n<style>" << Style << "</style>\n"
      << "<rect x=\"0\" y=\"0\" width=\"" << Number(Width) << "\" height=\"" << Number(Height) << "\" fill=\"#ffffff\"/>\n"
      << "<text class=\"title\" x=\"8\" y=\"20\">" << Escape(Title) << " (" << Duration(Timeline.EndMicroseconds())
      << " of virtual time)</text>\n";
  Legend(Out);
  Lanes(Out, Timeline, Width);
  Folds(Out, Scale, Bottom);
  Spans(Out, Timeline, Scale);
  Marks(Out, Timeline, Scale);
  Axis(Out, Scale, Timeline.EndMicroseconds(), Bottom);
  Out << "</svg>\n";
}

} // namespace vp::recording
