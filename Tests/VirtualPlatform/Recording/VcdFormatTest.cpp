// SPDX-License-Identifier: BSD-2-Clause-Patent
// The waveform's time base and the dump's text, on a small signal trace.
#include <gtest/gtest.h>

#include <sstream>

#include "Recording/SignalTrace.h"
#include "Recording/VcdFormat.h"

namespace vp::recording {
namespace {

// Records a short trace with two one-bit signals and a byte, then checks it both as a list of
// changes and as dump text. The constructor plays the whole run, so a test only needs to create
// the object and read it. Dump writes the same trace in either layout, which lets the expected
// texts be compared signal by signal.
struct Small {
  SignalTrace Trace;
  // Trace has to stay declared above the signals: members are initialised in declaration order,
  // and these initialisers call it.
  unsigned Line = Trace.Add("top", "line", 1);
  unsigned Byte = Trace.Add("top", "byte", 8);
  unsigned Strobe = Trace.Add("top.sub", "strobe", 1);

  Small()
  {
    Trace.Step(0);
    Trace.Step(2); // 2 us
    Trace.Set(Line, 1);
    Trace.Set(Byte, 0x1e);
    Trace.Pulse(Strobe);
    // This step also ends the pulse, so the strobe's fall is recorded ahead of the byte's new
    // value.
    Trace.Step(2);      // same microsecond: 1 ns later
    Trace.Set(Line, 1); // no change
    Trace.Set(Byte, 0x9e);
    Trace.End(5);
  }

  std::string Dump(VcdLayout Layout) const
  {
    std::ostringstream Out;
    WriteVcd(Out, Trace, Layout, "");
    return Out.str();
  }
};

TEST(VcdFormatTest, StepsShareMicrosecondsInOrderAndPulsesEnd)
{
  const Small Run;
  std::vector<std::tuple<uint64_t, unsigned, uint32_t>> Changes;
  for (const SignalTrace::Change &Each : Run.Trace.Changes()) {
    Changes.emplace_back(Each.Nanoseconds, Each.Signal, Each.Value);
  }
  // Five entries for six calls that touch a signal: the repeated line value adds none, and the one
  // pulse gives two.
  const std::vector<std::tuple<uint64_t, unsigned, uint32_t>> Expected = {
    {2000, Run.Line, 1}, {2000, Run.Byte, 0x1e}, {2000, Run.Strobe, 1}, {2001, Run.Strobe, 0}, {2001, Run.Byte, 0x9e}};
  EXPECT_EQ(Changes, Expected);
  EXPECT_EQ(Run.Trace.EndNanoseconds(), 5000u);
}

TEST(VcdFormatTest, VectorsAndBitsLayouts)
{
  const Small Run;
  const std::string Head = "$version usbsmm-sim $end\n$timescale 1ns $end\n$scope module top $end\n";
  // Identifier codes follow the order of Add, from ! on. The closing #5000 has no changes under it
  // and only marks the end.
  EXPECT_EQ(Run.Dump(VcdLayout::Vectors),
            Head + "$var wire 1 ! line $end\n$var reg 8 \" byte [7:0] $end\n"
                   "$scope module sub $end\n$var wire 1 # strobe $end\n$upscope $end\n$upscope $end\n"
                   "$enddefinitions $end\n#0\n$dumpvars\n0!\nb00000000 \"\n0#\n$end\n"
                   "#2000\n1!\nb00011110 \"\n1#\n#2001\n0#\nb10011110 \"\n#5000\n");
  // One wire per bit, highest first; a change writes only the bits that changed.
  const std::string Bits = Run.Dump(VcdLayout::Bits);
  EXPECT_NE(Bits.find("$var wire 1 ! line $end\n$var wire 1 ) byte[7] $end\n"), std::string::npos) << Bits;
  // Codes are given from the lowest bit up, though the wires are listed from the highest: byte[0]
  // gets the quote and byte[7] the closing bracket, which moves strobe from # to *.
  EXPECT_NE(Bits.find("$var wire 1 \" byte[0] $end\n$scope module sub $end\n$var wire 1 * strobe $end\n"),
            std::string::npos)
    << Bits;
  // 0x1e and 0x9e differ in bit 7 alone, so the byte needs one line.
  EXPECT_NE(Bits.find("#2001\n0*\n1)\n#5000\n"), std::string::npos) << Bits;
}

} // namespace
} // namespace vp::recording
