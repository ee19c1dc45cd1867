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

// Writes a recorded timeline as one self-contained SVG picture. WriteTimelineSvg collects the
// moments to be drawn, builds the folded scale from them and sizes the picture, then calls the
// drawing functions in painting order, since SVG puts later shapes over earlier ones. Horizontal
// positions are Left plus the scale's x, vertical ones come from LaneY, and a title element in a
// group is the text shown on hovering. The style names stored in marks and spans are used as CSS
// classes.
constexpr double Left = 130; // lane names
constexpr double Right = 30;
constexpr double Top = 66;        // title, legend and the folds' labels
constexpr double FoldLabelY = 60; // the baseline of the folds' labels
constexpr double LaneHeight = 30;
constexpr double AxisHeight = 46;
// Text can't be measured here, so its width is estimated as a number of characters times this. The
// value belongs to the font size in the style sheet: change one with the other.
constexpr double CharWidth = 6.6;     // of the 11 px labels
constexpr double FoldCharWidth = 5.4; // of the 9 px fold labels
constexpr double TickPixels = 120;    // between two labels of the axis
constexpr double EndRoom = 90;        // kept clear before the label of the run's end

// The class names have to match the styles TimelineRecorder gives out; a shape whose class has no
// rule is filled black, SVG's default. The rules usb-0 to usb-5 go with DeviceColours, so a larger
// count needs more of them. The selector "text" means the SVG element, ".text" the marks of the
// typed text.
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
  .port-status { fill: #aec7e8; }
  .port-untrapped { fill: #bbbbbb; }
  .smi-trap { fill: #d62728; }
  .smi-usb { fill: #2ca02c; }
  .smi-sw { fill: #9467bd; }
  .smi-guided { fill: #8c564b; }
  .smi-iotrap { fill: #e377c2; }
  .smi-storm { fill: #000000; }
  .irq1 { fill: #bcbd22; }
  .irq12 { fill: #e7ba52; }
  .obf-kbd { fill: #17becf; }
  .obf-aux { fill: #7f7fff; }
  .text { fill: #393b79; }
  .usb-0 { fill: #637939; }
  .usb-1 { fill: #a55194; }
  .usb-2 { fill: #843c39; }
  .usb-3 { fill: #5254a3; }
  .usb-4 { fill: #8c6d31; }
  .usb-5 { fill: #3d9970; }
)";

// Needed for text and attribute values alike, as a bare & or < would make the XML malformed. It
// works on single bytes, and UTF-8 passes through unchanged: the cast keeps bytes from 0x80 up,
// negative where char is signed, from being taken for control characters.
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

std::string Number(double Value)
{
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.1f", Value);
  return Text;
}

// With Decimals 0, 1234 us gives "1 ms"; with the default 3, "1.234 ms".
std::string Milliseconds(uint64_t Microseconds, int Decimals = 3)
{
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.*f ms", Decimals, static_cast<double>(Microseconds) / 1e3);
  return Text;
}

// The unit follows the size: 250 gives "250 us", 16667 "16.7 ms" and 2500000 "2.50 s".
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

// A fold's label: its length in three figures at most ("+16 ms", "+1 s").
std::string ShortDuration(uint64_t Microseconds)
{
  char Text[32];
  const double Value = static_cast<double>(Microseconds);
  if (Microseconds >= 1000000) {
    std::snprintf(Text, sizeof Text, "+%.3g s", Value / 1e6);
  } else if (Microseconds >= 1000) {
    // %.3g drops trailing zeros, which keeps the label short: 16000 gives "+16 ms", 16667 "+16.7
    // ms".
    std::snprintf(Text, sizeof Text, "+%.3g ms", Value / 1e3);
  } else {
    std::snprintf(Text, sizeof Text, "+%llu us", static_cast<unsigned long long>(Microseconds));
  }
  return Text;
}

// The top edge of a lane. Given the number of lanes it is the bottom of the last one, as
// WriteTimelineSvg uses it: with six lanes, 66 + 6 * 30 = 246.
double LaneY(unsigned Lane)
{
  return Top + Lane * LaneHeight;
}

struct LegendEntry {
  std::string Style;
  std::string Name;
};

// Every colour of the picture, one lane's after another's: no two lanes
// share one.
std::vector<LegendEntry> LegendEntries(const TimelineRecorder &Timeline)
{
  std::vector<LegendEntry> Entries = {{"port-in", "in"},
                                      {"port-out", "out"},
                                      {"port-status", "status read"},
                                      {"smi-trap", "SMI port trap"},
                                      {"smi-usb", "SMI USB"},
                                      {"smi-sw", "SMI software"},
                                      {"smi-guided", "SMI GUIDed"},
                                      {"smi-iotrap", "SMI I/O trap"},
                                      {"irq1", "IRQ1"},
                                      {"irq12", "IRQ12"},
                                      {"obf-kbd", "output full (keyboard)"},
                                      {"obf-aux", "output full (mouse)"},
                                      {"text", "typed text"}};
  // The colour comes from the same DeviceStyle as the lane's marks, so the two agree. From the
  // seventh device on, entries repeat a colour.
  for (unsigned Lane = TimelineRecorder::FirstDeviceLane; Lane < Timeline.Lanes().size(); ++Lane) {
    Entries.push_back({TimelineRecorder::DeviceStyle(Lane), Timeline.Lanes()[Lane]});
  }
  return Entries;
}

void Legend(std::ostream &Out, const TimelineRecorder &Timeline)
{
  double X = Left;
  for (const LegendEntry &Each : LegendEntries(Timeline)) {
    Out << "<rect class=\"" << Each.Style << "\" x=\"" << Number(X) << "\" y=\"34\" width=\"10\" height=\"10\"/>"
        << "<text x=\"" << Number(X + 14) << "\" y=\"43\">" << Escape(Each.Name) << "</text>\n";
    // The 24 px are the square (10), the gap to the text (4) and the space to the next entry (10).
    // "in" takes 24 + 2 * 6.6 = 37.2 px.
    X += 24 + CharWidth * static_cast<double>(Each.Name.size());
  }
}

// Has to advance just as Legend does, or the picture is sized for another legend than the one
// drawn. The result is a position, with Left already in it, not a bare width.
double LegendWidth(const TimelineRecorder &Timeline)
{
  double X = Left;
  for (const LegendEntry &Each : LegendEntries(Timeline)) {
    X += 24 + CharWidth * static_cast<double>(Each.Name.size());
  }
  return X;
}

// These rectangles are opaque and as wide as the picture, so they have to come before everything
// drawn inside the lanes.
void Lanes(std::ostream &Out, const TimelineRecorder &Timeline, double Width)
{
  for (unsigned Lane = 0; Lane < Timeline.Lanes().size(); ++Lane) {
    Out << "<rect class=\"" << (Lane % 2 == 0 ? "lane-even" : "lane-odd") << "\" x=\"0\" y=\"" << Number(LaneY(Lane))
        << "\" width=\"" << Number(Width) << "\" height=\"" << Number(LaneHeight) << "\"/>"
        << "<text class=\"lane-name\" x=\"8\" y=\"" << Number(LaneY(Lane) + 19) << "\">"
        << Escape(Timeline.Lanes()[Lane]) << "</text>\n";
  }
}

// Each fold is a shaded band; its length stands above the lanes where it
// does not run into the label before it. The last fold, the run's idle
// end, always has its label.
void Folds(std::ostream &Out, const TimeFolding &Scale, double Bottom, double PictureWidth)
{
  const std::vector<TimeFolding::Fold> &All = Scale.Folds();
  // The band is 4 px narrower than its fold, which leaves a gap on both sides: 8 px of 12. At the
  // folds' least width of 2 px it is still 1 px wide.
  const double Band = std::max(Scale.FoldWidth() - 4, 1.0);
  auto Centre = [&](const TimeFolding::Fold &Each) { return Left + Each.X + Scale.FoldWidth() / 2; };
  auto HalfLabel = [](const TimeFolding::Fold &Each) {
    return FoldCharWidth * static_cast<double>(ShortDuration(Each.To - Each.From).size()) / 2;
  };
  // The last label, kept inside the picture, is placed first.
  double LastFrom = 1e18;
  double LastX = 0;
  if (!All.empty()) {
    // The last label moves left if it would cross the right edge. "+16 ms" is 6 * 5.4 = 32.4 px
    // wide, so in a picture of 1000 px its centre is at 981.8 at most.
    LastX = std::min(Centre(All.back()), PictureWidth - 2 - HalfLabel(All.back()));
    LastFrom = LastX - HalfLabel(All.back());
  }
  double LabelEnd = -1e18;
  for (size_t Index = 0; Index < All.size(); ++Index) {
    const TimeFolding::Fold &Each = All[Index];
    const double X = Left + Each.X;
    Out << "<g><title>" << Milliseconds(Each.From) << " to " << Milliseconds(Each.To) << ": idle "
        << Duration(Each.To - Each.From) << ", folded</title>"
        << "<rect class=\"fold\" x=\"" << Number(X + (Scale.FoldWidth() - Band) / 2) << "\" y=\"" << Number(Top)
        << "\" width=\"" << Number(Band) << "\" height=\"" << Number(Bottom - Top) << "\"/>";
    const bool Last = Index + 1 == All.size();
    const double LabelX = Last ? LastX : Centre(Each);
    const double Half = HalfLabel(Each);
    // Any other label has to keep 4 px from the one drawn before it and from the last one, whose
    // place is already taken. A fold that goes without still has its length in the hover text.
    if (Last || (LabelX - Half > LabelEnd + 4 && LabelX + Half + 4 < LastFrom)) {
      LabelEnd = LabelX + Half;
      Out << "<text class=\"fold-label\" x=\"" << Number(LabelX) << "\" y=\"" << Number(FoldLabelY)
          << "\" text-anchor=\"middle\">" << ShortDuration(Each.To - Each.From) << "</text>";
    }
    Out << "</g>\n";
  }
}

// Labels every TickPixels (one that would fall in a fold moves to the
// fold's end) and one at the run's end, to the precision that a few pixels
// of the busy stretches stand for.
void Axis(std::ostream &Out, const TimeFolding &Scale, uint64_t End, double Bottom)
{
  Out << "<line class=\"axis\" x1=\"" << Number(Left) << "\" y1=\"" << Number(Bottom) << "\" x2=\""
      << Number(Left + Scale.Width()) << "\" y2=\"" << Number(Bottom) << "\"/>\n";
  const double MillisecondsIn10Pixels = 10 / Scale.PixelsPerMicrosecond() / 1e3;
  // As many decimals as 10 px can tell apart. At 4 px per microsecond, 10 px are 0.0025 ms, whose
  // negated logarithm 2.6 rounds up to 3 decimals; at 0.02 they are 0.5 ms, which gives 1. More
  // than 3 would say nothing, as time is in whole microseconds.
  const int Decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(MillisecondsIn10Pixels))), 0, 3);
  std::vector<uint64_t> Ticks;
  // In a picture no wider than EndRoom the loop does not run, and the end's label is the only one.
  for (double At = 0; At < Scale.Width() - EndRoom; At += TickPixels) {
    uint64_t Time = Scale.Time(At);
    for (const TimeFolding::Fold &Each : Scale.Folds()) {
      // Strictly inside only: a tick on either edge of a fold is a real moment of activity and
      // stays.
      Time = Time > Each.From && Time < Each.To ? Each.To : Time;
    }
    // Checked again because the move to a fold's end may have carried the tick into the room kept
    // for the last label. Two positions inside one fold both land on its end; the comparison with
    // the last tick drops the second.
    if (Scale.X(Time) < Scale.Width() - EndRoom && (Ticks.empty() || Time > Ticks.back())) {
      Ticks.push_back(Time);
    }
  }
  Ticks.push_back(End);
  // The label at End is anchored by its end, so it stretches left into EndRoom instead of past the
  // axis; the others are centred on their ticks.
  for (uint64_t At : Ticks) {
    const double X = Left + Scale.X(At);
    Out << "<line class=\"tick\" x1=\"" << Number(X) << "\" y1=\"" << Number(Bottom) << "\" x2=\"" << Number(X)
        << "\" y2=\"" << Number(Bottom + 5) << "\"/><text class=\"tick-label\" x=\"" << Number(X) << "\" y=\""
        << Number(Bottom + 17) << "\" text-anchor=\"" << (At == End ? "end" : "middle") << "\">"
        << Milliseconds(At, Decimals) << "</text>\n";
  }
  Out << "<text class=\"tick-label\" x=\"" << Number(Left) << "\" y=\"" << Number(Bottom + 34)
      << "\">virtual time; shaded bands are idle gaps folded to a narrow band, the time each stands for above it "
         "where there is room (hover over a band for it)</text>\n";
}

void Spans(std::ostream &Out, const TimelineRecorder &Timeline, const TimeFolding &Scale)
{
  for (const TimelineSpan &Each : Timeline.Spans()) {
    const double X = Left + Scale.X(Each.From);
    // At least 2 px, so that a span which opened and closed within the same microsecond can still
    // be seen and hovered over.
    const double Width = std::max(Left + Scale.X(Each.To) - X, 2.0);
    const double Y = LaneY(Each.Lane) + 9;
    Out << "<g><title>" << Escape(Each.Tip) << "</title><rect class=\"" << Each.Style << "\" x=\"" << Number(X)
        << "\" y=\"" << Number(Y) << "\" width=\"" << Number(Width) << "\" height=\"12\"/>";
    // The label is left out unless it fits inside the bar: a byte such as "1c" needs more than 2 *
    // 6.6 + 4 = 17.2 px. The hover text has the value either way.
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
  // One right edge per lane, indexed by the lane's number; the start value lets the first label of
  // every lane through.
  std::vector<double> LabelEnd(Timeline.Lanes().size(), -1e18);
  for (const TimelineMark &Each : Timeline.Marks()) {
    const double X = Left + Scale.X(Each.Microseconds);
    const double Y = LaneY(Each.Lane);
    Out << "<g><title>" << Escape(Each.Tip) << "</title><rect class=\"" << Each.Style << "\" x=\"" << Number(X - 1)
        << "\" y=\"" << Number(Y + 4) << "\" width=\"2\" height=\"10\"/>";
    const double LabelWidth = CharWidth * static_cast<double>(Each.Label.size());
    // The marks are taken in the order they were recorded, and the test looks only to the left, so
    // it relies on times that do not go back within a lane. After a two-character label at x 200,
    // which ends at 206.6, the next one of that size has to stand beyond 215.2. A mark without a
    // label leaves the edge as it was.
    if (!Each.Label.empty() && X - LabelWidth / 2 > LabelEnd[Each.Lane] + 2) {
      LabelEnd[Each.Lane] = X + LabelWidth / 2;
      Out << "<text class=\"label\" x=\"" << Number(X) << "\" y=\"" << Number(Y + 25)
          << "\" text-anchor=\"middle\">" << Escape(Each.Label) << "</text>";
    }
    Out << "</g>\n";
  }
}

} // namespace

void WriteTimelineSvg(std::ostream &Out, const TimelineRecorder &Timeline, const std::string &Title)
{
  // The start and the end of the run count as moments even if nothing is drawn there, so an idle
  // lead-in or tail is folded like any other gap and the axis covers the whole run.
  std::vector<uint64_t> Times = {0, Timeline.EndMicroseconds()};
  for (const TimelineMark &Each : Timeline.Marks()) {
    Times.push_back(Each.Microseconds);
  }
  for (const TimelineSpan &Each : Timeline.Spans()) {
    // Both ends are moments, so a bar's edges fall exactly on the scale's points. Its inside is
    // not: a stretch of a long span in which nothing else starts, ends or is marked is folded as
    // if it were idle.
    Times.push_back(Each.From);
    Times.push_back(Each.To);
  }
  const TimeFolding Scale(std::move(Times), {});
  const double Bottom = LaneY(static_cast<unsigned>(Timeline.Lanes().size()));
  // A short run may be narrower than its legend; the wider of the two decides, and both values
  // already include Left.
  const double Width = std::max(Left + Scale.Width(), LegendWidth(Timeline)) + Right;
  const double Height = Bottom + AxisHeight;
  Out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(Width) << "\" height=\"" << Number(Height)
      << "\" viewBox=\"0 0 " << Number(Width) << " " << Number(Height) << "\">\n"
      << "<title>" << Escape(Title) << "</title>\n<style>" << Style << "</style>\n"
      << "<rect x=\"0\" y=\"0\" width=\"" << Number(Width) << "\" height=\"" << Number(Height) << "\" fill=\"#ffffff\"/>\n"
      << "<text class=\"title\" x=\"8\" y=\"20\">" << Escape(Title) << " (" << Duration(Timeline.EndMicroseconds())
      << " of virtual time)</text>\n";
  Legend(Out, Timeline);
  Lanes(Out, Timeline, Width);
  // After the lanes, which would hide the bands, and before the spans and marks, which have to
  // stay visible where they cross or touch a fold.
  Folds(Out, Scale, Bottom, Width);
  Spans(Out, Timeline, Scale);
  Marks(Out, Timeline, Scale);
  Axis(Out, Scale, Timeline.EndMicroseconds(), Bottom);
  Out << "</svg>\n";
}

} // namespace vp::recording
