// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 26 device commands written to port 0x60, with and without 0xD4 before
// them and with and without a keyboard: what the host reads back, from which
// side, and what each leaves changed.
#include <functional>
#include <sstream>
#include <string>

#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Everything a device command may change, outside the reply bytes.
struct DeviceSnapshot {
  // Zero when no command awaits a data byte, otherwise 0x60 in the high byte and the command in
  // the low one: 0x60ED after 0xED.
  uint16_t Pending;
  // The last byte written to port 0x64. 0xD4 here sends the next byte at port 0x60 to the mouse.
  uint8_t LastCommand;
  uint8_t KbdDisabled;
  uint8_t AuxDisabled;
  // Bit 4 (0x10) disables the keyboard interface and bit 5 (0x20) the mouse interface. KbdDisabled
  // and AuxDisabled are held apart from these bits, so both are compared.
  uint8_t CommandByte;
  uint8_t Resolution;
  uint8_t Scaling;
  uint8_t SampleRate;
  uint8_t ReportingDisabled;
  uint8_t Ready;
  // Delay and Interval are counts of the PM timer, as PmCounts gives them.
  uint32_t Delay;
  uint32_t Interval;
  uint16_t KbdData; // bytes waiting in the data queues
  uint16_t AuxData;
  // How many LED bytes the keyboard has received; Led is the newest and LedBefore the one before
  // it.
  uint32_t LedCalls;
  uint8_t Led;
  uint8_t LedBefore;
  uint8_t KbdSilent; // the keyboard has stopped scanning
  // The defaulted comparison covers every field, so a field added here is checked in all cases as
  // soon as Snapshot fills it.
  bool operator==(const DeviceSnapshot &) const = default;
};

// googletest prints both snapshots through this when they differ. The unary plus turns a uint8_t
// into an int, which would otherwise print as a character. The hex and dec switches stay in force
// until the next one, so their places among the fields matter.
std::ostream &operator<<(std::ostream &Out, const DeviceSnapshot &S)
{
  return Out << std::hex << "{Pending " << S.Pending << ", Last " << +S.LastCommand << ", KbdDisabled " << +S.KbdDisabled
             << ", AuxDisabled " << +S.AuxDisabled << ", CommandByte " << +S.CommandByte << ", Resolution " << +S.Resolution
             << ", Scaling " << +S.Scaling << ", SampleRate " << +S.SampleRate << ", ReportingDisabled "
             << +S.ReportingDisabled << ", Ready " << +S.Ready << ", Delay " << std::dec << S.Delay << ", Interval "
             << S.Interval << ", KbdData " << S.KbdData << ", AuxData " << S.AuxData << ", LedCalls " << S.LedCalls
             << std::hex << ", Led " << +S.Led << ", LedBefore " << +S.LedBefore
             << ", KbdSilent " << +S.KbdSilent << "}";
}

// Led and LedBefore are the HID LED bytes the keyboard received last.
DeviceSnapshot Snapshot(const std::vector<uint8_t> &Leds)
{
  // The values are matched to the fields by position alone. Two neighbours of the same type could
  // be swapped here without a compiler error, so keep the order of DeviceSnapshot. With fewer than
  // two LED bytes received, the missing ones read as 0.
  return {gKbc.KbcPending, gKbc.KbcLastCommand, gKbc.KbcKbdDisabled, gKbc.KbcAuxDisabled, gKbc.KbcCommandByte,
          gKbcDevice.MouseResolution, gKbcDevice.MouseScaling, gKbcDevice.MouseSampleRate,
          gKbcDevice.MouseReportingDisabled, gKbcDevice.MouseReady, gKbcDevice.TypematicDelay,
          gKbcDevice.TypematicInterval, KbcQueueCount(gKbcQueues.KbdDataQueue),
          KbcQueueCount(gKbcQueues.AuxDataQueue), static_cast<uint32_t>(Leds.size()),
          Leds.empty() ? uint8_t{0} : Leds.back(), Leds.size() < 2 ? uint8_t{0} : Leds[Leds.size() - 2],
          gKbcDevice.KbdScanningDisabled};
}

// "K FA AB 41" / "A FA 00": bytes the host reads, K and A naming the side.
std::vector<HostByte> HostBytes(const std::string &Text)
{
  // The side holds for all bytes up to the next letter, so "A FA 00" gives FA and 00, both from
  // the mouse side. An empty text gives no bytes, which is how a case says that nothing answers.
  std::vector<HostByte> Bytes;
  std::istringstream In(Text);
  std::string Token;
  bool Aux = false;
  while (In >> Token) {
    // The letters are tested before the number is parsed, so a byte of value 0x0A has to be
    // written "0A": a lone "A" selects the mouse side.
    if (Token == "K" || Token == "A") {
      Aux = Token == "A";
    } else {
      Bytes.push_back({static_cast<uint8_t>(std::stoul(Token, nullptr, 16)), Aux});
    }
  }
  return Bytes;
}

// Whether 0xD4 is written to port 0x64 just before the command.
enum class Route {
  Keyboard,
  AfterD4
};
// Which keyboard states a case holds for. Any means the result is the same with and without one,
// and Runs makes both.
enum class Kbd {
  Present,
  Absent,
  Any
};

using Change = std::function<void(DeviceSnapshot &)>;

// One row of the table: what is written, and what the host must read and find changed. Changes
// edits a snapshot taken before the command, so a field it leaves alone is expected to stay as it
// was.
struct CommandCase {
  uint8_t Command;
  Route Routing;
  Kbd Keyboard;
  int Data;                   // second byte written, -1 none
  uint16_t PendingAfterFirst; // KbcPending between the two bytes
  bool KeepsRouting;          // KbcLastCommand left alone
  // The expected replies in the notation of HostBytes.
  const char *Host;
  Change Changes;
  // Adjusts the starting state. SetUpBaseline copies back only Scaling, ReportingDisabled and
  // KbdSilent, so setting another field here has no effect.
  Change Setup;
};

// Does nothing but can be called, where an empty std::function would throw. It must stand above
// Cases, whose rows copy it during initialisation in this order.
const Change None = [](DeviceSnapshot &) {};

// What a command that enables the keyboard does: both records of the disabled interface are
// cleared, 0x71 becoming 0x61, and the waiting scan codes are dropped.
void KeyboardEnabled(DeviceSnapshot &S)
{
  S.KbdDisabled = 0;
  S.CommandByte &= ~0x10;
  S.KbdData = 0;
}

// 0xF5, 0xF6 and 0xFF give the keyboard its typematic defaults back.
void TypematicDefaults(DeviceSnapshot &S)
{
  S.Delay = DefaultTypematicDelay;
  S.Interval = DefaultTypematicInterval;
}

// KbdSilent is left out on purpose of the commands: 0xF6 keeps a silent keyboard silent, while
// 0xFF starts it again and says so in its own row.
void KeyboardDefaults(DeviceSnapshot &S)
{
  KeyboardEnabled(S);
  TypematicDefaults(S);
}

// The part that 0xF5 shares with 0xF6 and 0xFF on the mouse side. It leaves SampleRate alone, so
// after 0xF5 the baseline's 0x50 must still be there.
void MouseDefaults(DeviceSnapshot &S)
{
  S.AuxDisabled = 0;
  // Taken from the baseline, 0x71 becomes 0x51: only the mouse interface is enabled.
  S.CommandByte &= ~0x20;
  S.Scaling = 0;
  S.Resolution = 2;
  S.AuxData = 0;
}

// A reset PS/2 mouse: reporting off, 100 samples per second, resolution 2,
// scaling 1:1.
void MouseReset(DeviceSnapshot &S)
{
  MouseDefaults(S);
  S.ReportingDisabled = 1;
  S.SampleRate = 100;
  S.Ready = 1;
}

// The baseline that every case starts from; each value differs from what a
// command may set it to, except where a case's Setup changes it.
constexpr uint8_t BaselineCommandByte = 0x71; // both interfaces disabled
// Being the last byte loaded before the command, it is also what resend (0xFE) must answer: "K
// 55".
constexpr uint8_t BaselineOutputByte = 0x55;  // self-test answer, read
// Two bytes, so KbdData starts at 2, and a row that sets it to 0 shows that the command emptied
// the queue.
const Bytes BaselineKbdData = {0x1E, 0x9E};
const Bytes BaselineAuxData = {0x28, 0x05, 0x06}; // one packet

// The replies follow from the baseline. Status request 0xE9 answers 10 01 50: scaling 2:1 with
// reporting off, resolution 1, rate 0x50. Several data bytes are themselves command codes, to show
// that they are taken as data. For 0xED the byte 0xF4 has only bit 2 set among its LED bits, Caps
// Lock, which is 0x02 in the HID order. For 0xF3 the byte 0xFF means delay code 3, one second, and
// rate code 31, two repeats a second.
const CommandCase Cases[] = {
  // cmd  routing         keyboard     data  pending  keeps  host bytes         changes
  {0xE6, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, None},
  {0xE6, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xE6, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA", [](auto &S) { S.Scaling = 0; }, None},
  {0xE7, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, [](auto &S) { S.Scaling = 0; }},
  {0xE7, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, [](auto &S) { S.Scaling = 0; }},
  {0xE7, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA", [](auto &S) { S.Scaling = 1; }, [](auto &S) { S.Scaling = 0; }},
  {0xE8, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, None},
  {0xE8, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xE8, Route::AfterD4, Kbd::Any, 0xFF, 0x60E8, true, "A FA FA", [](auto &S) { S.Resolution = 3; }, None},
  {0xE9, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, None},
  {0xE9, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xE9, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA 10 01 50", None, None},
  {0xEA, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, None},
  {0xEA, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xEA, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA", None, None},
  {0xEB, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, None},
  {0xEB, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xEB, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA 28 05 06", None, None},
  {0xEC, Route::Keyboard, Kbd::Any, -1, 0, false, "K FA", None, None},
  {0xEC, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA", None, None},
  {0xED, Route::Keyboard, Kbd::Present, 0xF4, 0x60ED, false, "K FA FA", [](auto &S) { S.LedCalls = 1; S.Led = 0x02; }, None},
  {0xED, Route::AfterD4, Kbd::Present, 0xF4, 0x60ED, false, "K FA FA", [](auto &S) { S.LedCalls = 1; S.Led = 0x02; }, None},
  {0xED, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xED, Route::AfterD4, Kbd::Absent, -1, 0, false, "", None, None},
  {0xEE, Route::Keyboard, Kbd::Present, -1, 0, false, "K EE", None, None},
  {0xEE, Route::AfterD4, Kbd::Present, -1, 0, false, "K EE", None, None},
  {0xEE, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xEE, Route::AfterD4, Kbd::Absent, -1, 0, false, "", None, None},
  {0xEF, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, None},
  {0xEF, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xEF, Route::AfterD4, Kbd::Any, -1, 0, false, "A FE", None, None},
  {0xF0, Route::Keyboard, Kbd::Present, 0x00, 0x60F0, false, "K FA FA 02", None, None},
  {0xF0, Route::Keyboard, Kbd::Present, 0x02, 0x60F0, false, "K FA FA", None, None},
  {0xF0, Route::Keyboard, Kbd::Present, 0x03, 0x60F0, false, "K FA FE", None, None},
  {0xF0, Route::AfterD4, Kbd::Any, -1, 0, false, "A FE", None, None},
  {0xF0, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xF1, Route::Keyboard, Kbd::Present, -1, 0, false, "K FE", None, None},
  {0xF1, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xF1, Route::AfterD4, Kbd::Any, -1, 0, false, "A FE", None, None},
  {0xF2, Route::Keyboard, Kbd::Any, -1, 0, false, "K FA AB 41", None, None},
  {0xF2, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA 00", None, None},
  {0xF3, Route::Keyboard, Kbd::Any, 0xFF, 0x60F3, false, "K FA FA", [](auto &S) { S.Delay = PmCounts(1, 1); S.Interval = PmCounts(1, 2); }, None},
  {0xF3, Route::AfterD4, Kbd::Any, 0xE6, 0x60F3, true, "A FA FA", [](auto &S) { S.SampleRate = 0xE6; }, None},
  {0xF4, Route::Keyboard, Kbd::Any, -1, 0, false, "K FA",
   [](auto &S) { KeyboardEnabled(S); S.KbdSilent = 0; }, [](auto &S) { S.KbdSilent = 1; }},
  {0xF4, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA 28 05 06",
   [](auto &S) { S.AuxDisabled = 0; S.ReportingDisabled = 0; S.CommandByte &= ~0x20; }, None},
  {0xF5, Route::Keyboard, Kbd::Any, -1, 0, false, "K FA",
   [](auto &S) { KeyboardEnabled(S); TypematicDefaults(S); S.KbdSilent = 1; }, None},
  {0xF5, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA",
   [](auto &S) { MouseDefaults(S); S.ReportingDisabled = 1; }, [](auto &S) { S.ReportingDisabled = 0; }},
  {0xF6, Route::Keyboard, Kbd::Any, -1, 0, false, "K FA", KeyboardDefaults, None},
  {0xF6, Route::Keyboard, Kbd::Any, -1, 0, false, "K FA", KeyboardDefaults, [](auto &S) { S.KbdSilent = 1; }},
  {0xF6, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA", MouseReset, [](auto &S) { S.ReportingDisabled = 0; }},
  {0xF7, Route::Keyboard, Kbd::Present, -1, 0, false, "K FA", [](auto &S) { S.KbdData = 0; }, None},
  {0xF8, Route::AfterD4, Kbd::Present, -1, 0, false, "K FA", [](auto &S) { S.KbdData = 0; }, None},
  {0xF9, Route::Keyboard, Kbd::Present, -1, 0, false, "K FA", [](auto &S) { S.KbdData = 0; }, None},
  {0xFA, Route::AfterD4, Kbd::Present, -1, 0, false, "K FA", [](auto &S) { S.KbdData = 0; }, None},
  {0xF7, Route::AfterD4, Kbd::Absent, -1, 0, false, "", None, None},
  {0xF8, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xF9, Route::AfterD4, Kbd::Absent, -1, 0, false, "", None, None},
  {0xFA, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xFB, Route::Keyboard, Kbd::Present, 0xFB, 0x60FB, false, "K FA FA", [](auto &S) { S.KbdData = 0; }, None},
  {0xFB, Route::AfterD4, Kbd::Absent, -1, 0, false, "", None, None},
  {0xFC, Route::AfterD4, Kbd::Present, 0xFF, 0x60FC, false, "K FA FA", None, None},
  {0xFC, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xFD, Route::Keyboard, Kbd::Present, 0xED, 0x60FD, false, "K FA FA", None, None},
  {0xFD, Route::AfterD4, Kbd::Absent, -1, 0, false, "", None, None},
  {0xFE, Route::Keyboard, Kbd::Present, -1, 0, false, "K 55", None, None},
  {0xFE, Route::AfterD4, Kbd::Present, -1, 0, false, "K 55", None, None},
  {0xFE, Route::Keyboard, Kbd::Absent, -1, 0, false, "", None, None},
  {0xFF, Route::Keyboard, Kbd::Any, -1, 0, false, "K FA AA",
   [](auto &S) { KeyboardDefaults(S); S.LedCalls = 2; S.LedBefore = 0x07; S.Led = 0x00; S.KbdSilent = 0; },
   [](auto &S) { S.KbdSilent = 1; }},
  {0xFF, Route::AfterD4, Kbd::Any, -1, 0, false, "A FA AA 00", MouseReset, [](auto &S) { S.ReportingDisabled = 0; }},
};

// One case with the devices that are present.
struct CommandRun {
  // Points into Cases, which lives as long as the program.
  const CommandCase *Case;
  bool Keyboard;
  bool Mouse;
};

// googletest finds this by argument lookup and shows the run in words instead of dumping its
// bytes.
void PrintTo(const CommandRun &Run, std::ostream *Out)
{
  *Out << std::hex << "0x" << +Run.Case->Command << (Run.Case->Routing == Route::AfterD4 ? " after D4" : "")
       << (Run.Keyboard ? ", keyboard" : ", no keyboard") << (Run.Mouse ? ", mouse" : ", no mouse");
}

// Each case runs with and without a mouse, since the mouse's presence must not alter the result. A
// case for Present or Absent gives two runs, and one for Any gives four, because it passes both
// tests below.
std::vector<CommandRun> Runs()
{
  std::vector<CommandRun> All;
  for (const CommandCase &Case : Cases) {
    for (bool Mouse : {false, true}) {
      if (Case.Keyboard != Kbd::Absent) {
        All.push_back({&Case, true, Mouse});
      }
      if (Case.Keyboard != Kbd::Present) {
        All.push_back({&Case, false, Mouse});
      }
    }
  }
  return All;
}

// WithParamInterface adds the parameter to a fixture that already derives from a test class of its
// own.
class KbcDeviceCommandsTest : public Ps2Fixture, public ::testing::WithParamInterface<CommandRun> {
protected:
  // Brings the controller to the common starting state, with the devices already connected. It
  // must return void for ASSERT_EQ to compile.
  void SetUpBaseline(const CommandCase &Case)
  {
    // The self-test ends any wait for a data byte, and reading its answer empties the output
    // buffer while leaving 0x55 as the last byte loaded.
    Out(0x64, 0xAA);
    ASSERT_EQ(In(0x60), BaselineOutputByte);
    // State is written directly and not through the ports, so that no controller command acts on
    // it on the way. Both interfaces are disabled before the queues are filled, so the data waits
    // there until a command under test enables its side or drops it.
    gKbc.KbcCommandByte = BaselineCommandByte;
    gKbc.KbcKbdDisabled = 1;
    gKbc.KbcAuxDisabled = 1;
    gKbcDevice.MouseResolution = 1;
    gKbcDevice.MouseScaling = 1;
    gKbcDevice.MouseSampleRate = 0x50;
    gKbcDevice.MouseReportingDisabled = 1;
    gKbcDevice.TypematicInterval = 9;
    for (uint8_t Byte : BaselineKbdData) {
      KbcQueueStore(gKbcQueues.KbdDataQueue, Byte);
    }
    for (uint8_t Byte : BaselineAuxData) {
      KbcQueueStore(gKbcQueues.AuxDataQueue, Byte);
    }
    // Setup edits a snapshot and not the globals, so the same kind of function serves here and for
    // Changes. The three assignments below carry the result back.
    DeviceSnapshot Tweaks = Snapshot(UsbKeyboard.Leds);
    Case.Setup(Tweaks);
    gKbcDevice.MouseScaling = Tweaks.Scaling;
    gKbcDevice.MouseReportingDisabled = Tweaks.ReportingDisabled;
    gKbcDevice.KbdScanningDisabled = Tweaks.KbdSilent;

    Out(0x64, 0xA4); // a command with no effect: KbcLastCommand 0xA4
    // This must be the last write before the command, as another controller command in between
    // would take the routing away. LastCommand then starts as 0xD4, otherwise as 0xA4, and either
    // one shows whether the device byte cleared it.
    if (Case.Routing == Route::AfterD4) {
      Out(0x64, 0xD4);
    }
  }
};

// Runs one case: connect the devices, set the baseline, write the one or two bytes, then compare
// both the state and the bytes read.
TEST_P(KbcDeviceCommandsTest, AnswersAndChangesAsItsPathSays)
{
  const CommandRun &Run = GetParam();
  const CommandCase &Case = *Run.Case;
  if (Run.Keyboard) {
    PresentKeyboard();
  }
  if (Run.Mouse) {
    PresentMouse();
  }
  SetUpBaseline(Case);
  // Taken after the baseline and before the command, so it holds the state from which Changes
  // builds the expected result.
  DeviceSnapshot Expected = Snapshot(UsbKeyboard.Leds);

  Out(0x60, Case.Command);
  EXPECT_EQ(gKbc.KbcPending, Case.PendingAfterFirst);
  if (Case.Data >= 0) {
    // The mouse commands 0xE8 and 0xF3 keep 0xD4 here, so their data byte also reaches the mouse
    // without a second 0xD4. The other commands with a data byte must have cleared it already.
    EXPECT_EQ(gKbc.KbcLastCommand, Case.KeepsRouting ? Expected.LastCommand : 0) << "after the first byte";
    Out(0x60, static_cast<uint8_t>(Case.Data));
  }
  // The snapshot has to come before the draining, which takes bytes out of the data queues. For
  // 0xF4 after 0xD4 it must still count 3 mouse bytes, though the host then reads 28 05 06.
  const DeviceSnapshot After = Snapshot(UsbKeyboard.Leds);
  const std::vector<HostByte> Read = DrainSides();

  Case.Changes(Expected);
  // Rows for Any describe the run with a keyboard. For 0xFF they expect two LED bytes, 0x07 and
  // then 0x00, and with no keyboard there is nobody to receive them.
  if (!Run.Keyboard) {
    Expected.LedCalls = 0; // LED bytes reach keyboards only
    Expected.Led = 0;
    Expected.LedBefore = 0;
  }
  // Whatever the path, no command may be left waiting once its last byte is written.
  Expected.Pending = 0;
  // A finished command ends the routing. Where the first byte kept it, the data byte must have
  // cleared it.
  if (!Case.KeepsRouting || Case.Data >= 0) {
    Expected.LastCommand = 0;
  }
  EXPECT_EQ(After, Expected);
  EXPECT_EQ(Read, HostBytes(Case.Host));
}

// Makes one named test for each run. Names may hold only letters, digits and underscores, so a
// missing data byte is written None and not -1.
INSTANTIATE_TEST_SUITE_P(EveryCommand, KbcDeviceCommandsTest, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<CommandRun> &Info) {
                           const CommandRun &Run = Info.param;
                           std::ostringstream Name;
                           Name << std::hex << std::uppercase << "Cmd" << +Run.Case->Command << (Run.Case->Routing == Route::AfterD4 ? "_AfterD4" : "")
                                << (Run.Keyboard ? "_Keyboard" : "_NoKeyboard") << (Run.Mouse ? "_Mouse" : "") << "_Data";
                           if (Run.Case->Data < 0) {
                             Name << "None";
                           } else {
                             // The stream is still in uppercase hex, so 0xF4 gives DataF4.
                             Name << Run.Case->Data;
                           }
                           // The index keeps names unique where rows differ only in Setup, as the
                           // two for 0xF6 to the keyboard do.
                           Name << "_" << Info.index;
                           return Name.str();
                         });

} // namespace
