// SPDX-License-Identifier: BSD-2-Clause-Patent
// peek WHAT: one value of the module's declared state or of the platform,
// read without side effects.
#include <cmath>
#include <string>

#include "LegacyHost/LegacyHost.h"
#include "ModuleImage.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/ScenarioSession.h"
#include "Scenario/Suggest.h"
#include "Usb/UsbWorld.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp::scenario {

namespace {

using Peeker = Value (*)(Session &S, const Arguments &Args);

// A time or a rate to a tenth, without a trailing ".0": "500", "10.9".
std::string Tenths(double Number)
{
  // Rounds before splitting, so a carry reaches the whole part: 9.96 becomes 100 and prints "10",
  // while 10.9 becomes 109 and prints "10.9".
  const long Scaled = std::lround(Number * 10);
  return std::to_string(Scaled / 10) + (Scaled % 10 == 0 ? "" : "." + std::to_string(Scaled % 10));
}

// One WHAT of peek. Peek matches What, PeekSynopses lists Synopsis, and Read gets the whole
// argument list with WHAT still at index 0, so a reader's own arguments start at index 1.
struct PeekEntry {
  const char *What;
  const char *Synopsis;
  Peeker Read;
};

// Shared by the one-byte controller registers. The caller has already fetched the value; the limit
// of 1 counts WHAT itself, so anything after it is an error.
Value Register8(const Arguments &Args, uint8_t Register)
{
  Args.AtMost(1);
  return Value::Hex(Register);
}

Value Queue(Session &, const Arguments &Args)
{
  Args.AtMost(2);
  // A local that must outlive the loop below, because the table of names holds pointers to its
  // members.
  const probe::KbcQueueBytes Bytes = probe::KbcQueues();
  const struct {
    const char *Name;
    const std::vector<uint8_t> *Bytes;
  } Queues[] = {
    {"kbd-data", &Bytes.KbdData},
    {"kbd-reply", &Bytes.KbdReply},
    {"aux-data", &Bytes.AuxData},
    {"aux-reply", &Bytes.AuxReply},
  };
  for (const auto &Each : Queues) {
    if (Args.Is(1, Each.Name)) {
      return Value::Bytes(*Each.Bytes);
    }
  }
  // Reached when no name matched. At throws if the name is absent, so the message after it always
  // has a word to quote; Fail does not return, which is why no value follows.
  const Token &Name = Args.At(1, "queue name (kbd-data, kbd-reply, aux-data, aux-reply)");
  Args.Fail("unknown queue '" + Spell(Name) + "' (kbd-data, kbd-reply, aux-data, aux-reply)");
}

Value Irq(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  switch (S.Vp().DrivenIrq()) {
    case 1: return Value::Word("irq1");
    case 12: return Value::Word("irq12");
    default: return Value::Word("none");
  }
}

Value Memory(Session &S, const Arguments &Args, unsigned Width)
{
  Args.AtMost(2);
  // Passing Width makes the address check cover the whole access, so a 2-byte read cannot begin on
  // the last byte of ram+ or smram+.
  const uint64_t Address = Args.Address(S, 1, Width);
  // Two hex digits per byte read: 2 for mem8, 4 for mem16.
  return Value::Hex(S.Vp().MmioRead(Address, Width), 2 * static_cast<int>(Width));
}

Value Asserts(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  // A copy, so that the partial text can be appended without changing the platform's own list.
  std::vector<std::string> Messages = S.Vp().Assertions();
  // Text still held in Serial.Partial is listed last, after the recorded assertions.
  if (!S.Vp().Serial.Partial.empty()) {
    Messages.push_back(S.Vp().Serial.Partial);
  }
  std::string Joined;
  for (const std::string &Message : Messages) {
    Joined += (Joined.empty() ? "" : ";") + Message;
  }
  // Printed as one ;-separated text, compared word by word.
  return Value::Sentence(Joined);
}

Value Handlers(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  const SmmCore &Smm = S.Vp().Smm;
  return Value::Fields({{"guided", std::to_string(Smm.GuidedCount())},
                        {"usb", std::to_string(Smm.UsbCount())},
                        {"sw", std::to_string(Smm.SwCount())},
                        {"iotrap", std::to_string(Smm.IoTrapCount())}});
}

// The controllers whose SMIs the module refuses to serve, each with why:
// "hc0 smram", "-" when none.
Value Refused(Session &, const Arguments &Args)
{
  Args.AtMost(1);
  std::vector<std::string> Words;
  const std::vector<uint8_t> Reasons = probe::HcRefusals();
  // The position in Reasons is the controller number and 0 means not refused. With reasons {0, r}
  // the result is two words, "hc1" and the name of r.
  for (size_t Index = 0; Index < Reasons.size(); ++Index) {
    if (Reasons[Index] != 0) {
      Words.push_back("hc" + std::to_string(Index));
      Words.push_back(probe::HcRefusalName(Reasons[Index]));
    }
  }
  return Value::Words(Words);
}

Value Pic(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  // Read from the model's fields and not through the PIC's ports, so the peek goes through no port
  // handler.
  const PicPair &Pics = S.Vp().Pics;
  return Value::Fields({{"master-irr", HexNumber(Pics.Master.Irr)},
                        {"master-isr", HexNumber(Pics.Master.Isr)},
                        {"master-imr", HexNumber(Pics.Master.Imr)},
                        {"slave-irr", HexNumber(Pics.Slave.Irr)},
                        {"slave-isr", HexNumber(Pics.Slave.Isr)},
                        {"slave-imr", HexNumber(Pics.Slave.Imr)}});
}

// Also checks the argument count for leds, requests and device, which therefore have no AtMost of
// their own. The reference points into Args and is valid only as long as Args is.
const std::string &DeviceName(const Arguments &Args)
{
  Args.AtMost(2);
  return Args.At(1, "NAME").Text;
}

// Requests as bmRequestType:bRequest:wValue:wIndex words, each part with
// 0x, so that they compare by value however a scenario writes them.
Value Requests(Session &S, const Arguments &Args)
{
  std::vector<std::string> Words;
  for (const ControlRequest &Request : S.Usb().Device(DeviceName(Args)).Requests()) {
    // wValue and wIndex are padded to four digits, so 0x200 appears as 0x0200.
    Words.push_back(HexNumber(Request.RequestType) + ":" + HexNumber(Request.Request) + ":" +
                    HexNumber(Request.Value, 4) + ":" + HexNumber(Request.Index, 4));
  }
  return Value::Words(Words);
}

Value Leds(Session &S, const Arguments &Args)
{
  // No value gives an empty word list, which stays distinct from a value of 0.
  const std::optional<uint8_t> Leds = S.Usb().Leds(DeviceName(Args));
  return Leds ? Value::Hex(*Leds) : Value::Words({});
}

// The table behind Peek, its suggestions and the synopses, built on the first call. Read is a
// plain function pointer, so the lambdas must stay without captures; they adapt shared readers
// such as Register8 and Memory by supplying the register or the width.
const std::vector<PeekEntry> &PeekTable()
{
  static const std::vector<PeekEntry> Table = {
    {"status", "status", [](Session &, const Arguments &A) { return Register8(A, probe::Kbc().Status); }},
    {"cmdbyte", "cmdbyte", [](Session &, const Arguments &A) { return Register8(A, probe::Kbc().CommandByte); }},
    {"output", "output", [](Session &, const Arguments &A) { return Register8(A, probe::Kbc().OutputByte); }},
    {"pending", "pending", [](Session &, const Arguments &A) { A.AtMost(1); return Value::Hex(probe::Kbc().Pending, 4); }},
    {"lastcmd", "lastcmd", [](Session &, const Arguments &A) { return Register8(A, probe::Kbc().LastCommand); }},
    {"source", "source", [](Session &, const Arguments &A) { return Register8(A, probe::Kbc().OutputSource); }},
    {"queue", "queue kbd-data|kbd-reply|aux-data|aux-reply", Queue},
    {"irq", "irq", Irq},
    {"a20", "a20", [](Session &S, const Arguments &A) { A.AtMost(1); return Value::Word(S.Vp().PortA.A20() ? "on" : "off"); }},
    {"resets", "resets", [](Session &S, const Arguments &A) { A.AtMost(1); return Value::Decimal(S.Vp().Reset.Resets); }},
    {"mem8", "mem8 ADDR", [](Session &S, const Arguments &A) { return Memory(S, A, 1); }},
    {"mem16", "mem16 ADDR", [](Session &S, const Arguments &A) { return Memory(S, A, 2); }},
    {"port8", "port8 PORT", [](Session &S, const Arguments &A) {
       A.AtMost(2);
       // The bound of 0xFFFF makes the cast to 16 bits lossless.
       return Value::Hex(S.Vp().IoRead(static_cast<uint16_t>(A.Number(1, 0xFFFF, "PORT")), 1));
     }},
    {"typematic", "typematic", [](Session &, const Arguments &A) {
       A.AtMost(1);
       // A double, so that the rate below is not an integer division. The delay and interval are
       // counts of this timer: at 3579545 Hz, a delay of 1789773 prints "500ms" and an interval of
       // 328399 prints "10.9/s".
       const double Hz = vp::PchModel::PmTimerHz;
       return Value::Fields({{"delay", Tenths(probe::KbcDevice().TypematicDelay * 1000.0 / Hz) + "ms"},
                             {"rate", Tenths(Hz / probe::KbcDevice().TypematicInterval) + "/s"}});
     }},
    {"mouse", "mouse", [](Session &, const Arguments &A) {
       A.AtMost(1);
       // The sample rate is given in hexadecimal, the other fields in decimal.
       return Value::Fields({{"res", std::to_string(probe::KbcDevice().MouseResolution)},
                             {"scaling", std::to_string(probe::KbcDevice().MouseScaling)},
                             {"rate", HexNumber(probe::KbcDevice().MouseSampleRate)},
                             {"ready", std::to_string(probe::KbcDevice().MouseReady)},
                             {"disabled", std::to_string(probe::KbcDevice().MouseReportingDisabled)}});
     }},
    {"smram", "smram", [](Session &S, const Arguments &A) { A.AtMost(1); return Value::Decimal(S.Vp().Smm.OutstandingBytes()); }},
    {"asserts", "asserts", Asserts},
    {"installed", "installed", [](Session &S, const Arguments &A) {
       A.AtMost(1);
       // One handle carrying the protocol is enough for "yes".
       return Value::Word(S.Vp().Smm.HandlesWith(gUsbSmmCoreProtocolGuid).empty() ? "no" : "yes");
     }},
    {"handlers", "handlers", Handlers},
    {"leds", "leds NAME", Leds},
    {"requests", "requests NAME", Requests},
    {"device", "device NAME", [](Session &S, const Arguments &A) { return Value::FieldsOf(S.Usb().DeviceSummary(DeviceName(A))); }},
    {"storm", "storm", [](Session &S, const Arguments &A) { A.AtMost(1); return Value::Sentence(S.Usb().Storm()); }},
    {"refused", "refused", Refused},
    {"hc", "hc N", [](Session &S, const Arguments &A) {
       A.AtMost(2);
       // Controllers are numbered from 0, so with two of them N may be 0 or 1.
       return Value::FieldsOf(S.Usb().HcSummary(static_cast<unsigned>(A.Number(1, S.Usb().ControllerCount() - 1, "N"))));
     }},
    {"time", "time", [](Session &S, const Arguments &A) { A.AtMost(1); return Value::Decimal(S.Vp().Time.Now()); }},
    {"pic", "pic", Pic},
    {"host", "host", [](Session &S, const Arguments &A) {
       A.AtMost(1);
       const LegacyHost &Host = S.Host();
       // All four fields are counts; the byte fields tell how many bytes the host holds, not what
       // they are.
       return Value::Fields({{"irq1", std::to_string(Host.InterruptsTaken(1))},
                             {"irq12", std::to_string(Host.InterruptsTaken(12))},
                             {"kbd-bytes", std::to_string(Host.KeyboardBytes().size())},
                             {"mouse-bytes", std::to_string(Host.MouseBytes().size())}});
     }},
  };
  return Table;
}

Value Peek(Session &S, const Arguments &Args)
{
  // Fetched before the search so that a bare "peek" fails as a missing argument and not as an
  // unknown value.
  const Token &What = Args.At(0, "WHAT (usbsmm-sim --help lists them)");
  for (const PeekEntry &Entry : PeekTable()) {
    // Is ignores case but refuses quoted words, so peek "irq" with the quotes ends in the error
    // below.
    if (Args.Is(0, Entry.What)) {
      return Entry.Read(S, Args);
    }
  }
  std::vector<std::string> Names;
  for (const PeekEntry &Entry : PeekTable()) {
    Names.push_back(Entry.What);
  }
  // The suggestion may be empty; the pointer to --help then stands alone in the parentheses.
  Args.Fail("unknown value '" + Spell(What) + "' (" + DidYouMean(What.Text, Names) + "usbsmm-sim --help lists them)");
}

} // namespace

// Needs no session, as it reads only the table's texts. A new table entry appears here, and so in
// the help, without further work.
std::vector<std::string> PeekSynopses()
{
  std::vector<std::string> Lines;
  for (const PeekEntry &Entry : PeekTable()) {
    Lines.push_back(Entry.Synopsis);
  }
  return Lines;
}

const std::vector<Command> &PeekCommands()
{
  // The flags: peek gives a value that "->" can check, is not limited to the time before load, and
  // leaves printing its result to the caller.
  static const std::vector<Command> Table = {
    {"peek", "peek WHAT [-> VALUE]", Peek, true, false, false},
  };
  return Table;
}

} // namespace vp::scenario
