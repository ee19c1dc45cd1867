// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Recording/VcdFormat.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace vp::recording {

namespace {

// Identifier codes are strings of the printable characters '!' to '~'.
std::string Code(unsigned Index)
{
  // Base 94 with the lowest digit first: 0 gives '!', 93 gives '~', and 94 gives '!' followed by
  // '"'. The do-while makes index 0 yield one character instead of an empty code.
  std::string Text;
  do {
    Text += static_cast<char>('!' + Index % 94);
    Index /= 94;
  } while (Index != 0);
  return Text;
}

// Each declared signal gets one code (a vector or a single bit) or one code
// per bit, lowest bit first.
struct Coded {
  std::vector<std::vector<std::string>> Codes;
};

Coded AssignCodes(const SignalTrace &Trace, VcdLayout Layout)
{
  Coded Result;
  // Runs on across all signals, so no two wires share a code. Codes ends up parallel to
  // Trace.Signals(), and the writers index both with the same number.
  unsigned Next = 0;
  for (const SignalTrace::Signal &Each : Trace.Signals()) {
    std::vector<std::string> Codes;
    const unsigned Count = Layout == VcdLayout::Bits ? Each.Width : 1;
    for (unsigned Bit = 0; Bit < Count; ++Bit) {
      Codes.push_back(Code(Next++));
    }
    Result.Codes.push_back(std::move(Codes));
  }
  return Result;
}

// "usbsmm.usb" gives "usbsmm" and "usb"; a scope without a dot gives one part.
std::vector<std::string> ScopePath(const std::string &Scope)
{
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (size_t Dot = Scope.find('.'); Dot != std::string::npos; Dot = Scope.find('.', Start)) {
    Parts.push_back(Scope.substr(Start, Dot - Start));
    Start = Dot + 1;
  }
  Parts.push_back(Scope.substr(Start));
  return Parts;
}

// Leaves the scopes of Open that Scope is not in and enters the rest of it.
void MoveToScope(std::ostream &Out, std::vector<std::string> &Open, const std::vector<std::string> &Scope)
{
  // Going from usbsmm to usbsmm.usb shares one level, so nothing is closed and only usb is opened.
  size_t Shared = 0;
  while (Shared < Open.size() && Shared < Scope.size() && Open[Shared] == Scope[Shared]) {
    ++Shared;
  }
  for (size_t Close = Open.size(); Close > Shared; --Close) {
    Out << "$upscope $end\n";
  }
  for (size_t Enter = Shared; Enter < Scope.size(); ++Enter) {
    Out << "$scope module " << Scope[Enter] << " $end\n";
  }
  Open = Scope;
}

// Declarations grouped by scope, in the order the scopes first appear.
void Declare(std::ostream &Out, const SignalTrace &Trace, const Coded &Codes, VcdLayout Layout)
{
  std::vector<std::string> Scopes;
  for (const SignalTrace::Signal &Each : Trace.Signals()) {
    if (std::find(Scopes.begin(), Scopes.end(), Each.Scope) == Scopes.end()) {
      Scopes.push_back(Each.Scope);
    }
  }
  std::vector<std::string> Open;
  for (const std::string &Scope : Scopes) {
    MoveToScope(Out, Open, ScopePath(Scope));
    // Goes through all signals again for each scope, since those of one scope need not be
    // adjacent. Index is kept because it also selects the codes.
    for (size_t Index = 0; Index < Trace.Signals().size(); ++Index) {
      const SignalTrace::Signal &Each = Trace.Signals()[Index];
      if (Each.Scope != Scope) {
        continue;
      }
      const std::vector<std::string> &Own = Codes.Codes[Index];
      if (Each.Width == 1) {
        Out << "$var wire 1 " << Own[0] << " " << Each.Name << " $end\n";
      } else if (Layout == VcdLayout::Vectors) {
        Out << "$var reg " << Each.Width << " " << Own[0] << " " << Each.Name << " [" << Each.Width - 1 << ":0] $end\n";
      } else {
        // Declares the highest bit first although the codes are stored lowest first. The test
        // comes before the decrement, so the unsigned counter ends after bit 0.
        for (unsigned Bit = Each.Width; Bit-- > 0;) {
          Out << "$var wire 1 " << Own[Bit] << " " << Each.Name << "[" << Bit << "] $end\n";
        }
      }
    }
  }
  // The empty path closes whatever scope is still open, so that each $scope has its $upscope
  // before the definitions end.
  MoveToScope(Out, Open, {});
}

// Before matters only for wide signals in the Bits layout, where just the wires that differ are
// written: 0x1C to 0x1D writes bit 0 alone. The other forms write the value even if it is
// unchanged.
void WriteValue(std::ostream &Out, const SignalTrace::Signal &Signal, const std::vector<std::string> &Codes,
                uint32_t Value, uint32_t Before, VcdLayout Layout)
{
  if (Signal.Width == 1) {
    Out << (Value & 1) << Codes[0] << "\n";
    return;
  }
  if (Layout == VcdLayout::Vectors) {
    // A vector value needs a space before its code, a single bit must have none. Width 3 with
    // value 2 gives b010, a space and the code.
    Out << "b";
    for (unsigned Bit = Signal.Width; Bit-- > 0;) {
      Out << ((Value >> Bit) & 1);
    }
    Out << " " << Codes[0] << "\n";
    return;
  }
  for (unsigned Bit = 0; Bit < Signal.Width; ++Bit) {
    if (((Value ^ Before) >> Bit & 1) != 0) {
      Out << ((Value >> Bit) & 1) << Codes[Bit] << "\n";
    }
  }
}

} // namespace

void WriteVcd(std::ostream &Out, const SignalTrace &Trace, VcdLayout Layout, const std::string &Comment)
{
  const Coded Codes = AssignCodes(Trace, Layout);
  const std::vector<SignalTrace::Signal> &Signals = Trace.Signals();
  Out << "$version usbsmm-sim $end\n";
  if (!Comment.empty()) {
    // Goes in as it is, so a "$end" inside Comment would close the section early.
    Out << "$comment " << Comment << " $end\n";
  }
  Out << "$timescale 1ns $end\n";
  Declare(Out, Trace, Codes, Layout);
  Out << "$enddefinitions $end\n";
  Out << "#0\n$dumpvars\n";
  for (size_t Index = 0; Index < Signals.size(); ++Index) {
    // All ones as the earlier value makes each bit differ from 0, so the Bits layout writes an
    // initial value for every wire.
    WriteValue(Out, Signals[Index], Codes.Codes[Index], 0, ~0u, Layout);
  }
  Out << "$end\n";
  // Matches the zeros just dumped, so the first change is compared with what a reader already
  // holds.
  std::vector<uint32_t> Values(Signals.size(), 0);
  uint64_t Time = 0;
  for (const SignalTrace::Change &Each : Trace.Changes()) {
    // "#0" is already written, so changes at time 0 follow without a second time mark. Changes()
    // has to be in time order, as a dump's time may not go back.
    if (Each.Nanoseconds != Time) {
      Time = Each.Nanoseconds;
      Out << "#" << Time << "\n";
    }
    WriteValue(Out, Signals[Each.Signal], Codes.Codes[Each.Signal], Each.Value, Values[Each.Signal], Layout);
    Values[Each.Signal] = Each.Value;
  }
  // Without this closing time the dump would end at its last change and lose the quiet stretch
  // after it.
  if (Trace.EndNanoseconds() > Time) {
    Out << "#" << Trace.EndNanoseconds() << "\n";
  }
}

} // namespace vp::recording
