// SPDX-License-Identifier: BSD-2-Clause-Patent
// attach, detach, keys, type, report, mouse, fail: the virtual USB devices
// on the EHCI controllers' root ports.
#include <optional>

#include "LegacyHost/LegacyHost.h"
#include "Scenario/KeyNames.h"
#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioNumbers.h"
#include "Scenario/ScenarioSession.h"
#include "Scenario/Suggest.h"
#include "Usb/UsbWorld.h"

namespace vp::scenario {

namespace {

// Bounds the report command at 65 arguments: NAME and up to 64 bytes.
constexpr size_t MaxReportBytes = 64;
// Bit 1 of the modifier byte that opens a HID boot keyboard report.
constexpr uint8_t LeftShift = 0x02;

// [hc N] at Index, or controller 0.
unsigned Controller(Session &S, const Arguments &Args, size_t Index)
{
  if (Args.Count() <= Index) {
    return 0;
  }
  if (!Args.Is(Index, "hc")) {
    // A word in this place that is not hc is refused by name, not ignored, so a misspelt option
    // cannot quietly put the device on controller 0.
    Args.Fail("unexpected '" + Spell(Args.At(Index, "")) + "' (hc N)");
  }
  // Index is the place of the word hc itself, and the number follows it. With two controllers the
  // limit is 1, so hc 0 and hc 1 pass.
  return static_cast<unsigned>(Args.Number(Index + 1, S.Usb().ControllerCount() - 1, "hc"));
}

const std::string &Name(const Arguments &Args, size_t Index)
{
  // The reference is handed on to the callers, so their DeviceName is good only as long as the
  // arguments are.
  const std::string &Text = Args.At(Index, "NAME").Text;
  if (Text.empty()) {
    Args.Fail("NAME must not be empty");
  }
  return Text;
}

// Why nobody took the reports of a device, where the platform shows it.
std::string Unpolled(Session &S, const std::string &DeviceName)
{
  // The first cause that holds is the one reported, so the order matters: a missing device
  // explains more than an OS claim, and the plain "nobody polled" is left for when no other cause
  // is seen.
  UsbWorld &World = S.Usb();
  if (!World.Attached(DeviceName)) {
    return DeviceName + " is not attached";
  }
  // Looks at every controller, not just the one the device is on: a claim of hc1 is named even for
  // a device on hc0.
  for (unsigned Hc = 0; Hc < World.ControllerCount(); ++Hc) {
    if ((World.Controller(Hc).UsbLegSup() & EhciController::LegSupOsOwned) != 0) {
      return "the OS owns hc" + std::to_string(Hc) + " (os-claim): legacy emulation has stopped";
    }
  }
  if (!S.Loaded) {
    return "the module is not loaded (load, then start)";
  }
  if (!S.Host().NotTrapped().empty()) {
    return "legacy emulation is not running (start)";
  }
  return "nobody polled " + DeviceName + " within 1 s";
}

// Once the report is in, an interrupt-driven host takes the bytes it made,
// which come a PS/2 byte time apart. Undelivered reports are dropped (see
// UsbWorld::Deliver): say why they were not taken.
Value Delivered(Session &S, const Arguments &Args, bool Done)
{
  // Runs before Done is looked at, so the host settles after dropped reports too.
  S.Host().Settle();
  if (!Done) {
    const std::string &DeviceName = Args.At(0, "NAME").Text;
    // Dropped reports do not fail the command. It answers "undelivered", and the reason goes into
    // this note.
    S.NoteResult("  " + Args.Command() + ": " + DeviceName + "'s reports were dropped: " + Unpolled(S, DeviceName));
  }
  return Value::Word(Done ? "delivered" : "undelivered");
}

Value Attach(Session &S, const Arguments &Args)
{
  UsbWorld &World = S.Usb();
  if (Args.Is(0, "keyboard") || Args.Is(0, "mouse")) {
    // The longest form is keyboard NAME hc N, four words; the optional pair starts at index 2.
    Args.AtMost(4);
    const std::string &DeviceName = Name(Args, 1);
    const unsigned Hc = Controller(S, Args, 2);
    if (Args.Is(0, "keyboard")) {
      World.AttachKeyboard(DeviceName, Hc);
    } else {
      World.AttachMouse(DeviceName, Hc);
    }
    return Value::FieldsOf(World.DeviceSummary(DeviceName));
  }
  if (!Args.Is(0, "device")) {
    Args.Fail("attach what: keyboard, mouse or device ('" + Spell(Args.At(0, "keyboard|mouse|device")) + "')");
  }
  const std::string &DeviceName = Name(Args, 1);
  // The limit of 0xFF makes the narrowing cast lossless; the same holds for the next two numbers.
  const uint8_t Class = static_cast<uint8_t>(Args.Number(2, 0xFF, "CLASS"));
  const uint8_t SubClass = static_cast<uint8_t>(Args.Number(3, 0xFF, "SUBCLASS"));
  const uint8_t Protocol = static_cast<uint8_t>(Args.Number(4, 0xFF, "PROTOCOL"));
  uint32_t Id = 0;
  unsigned Hc = 0;
  // Options are word and number pairs after the five fixed words, in either order. In "device d 8
  // 6 0x50 hc 1 id 5" i is 5 for hc and 7 for id. A repeated option overrides the earlier one, and
  // an extra word ends in the Fail below, so no AtMost is needed.
  for (size_t i = 5; i < Args.Count(); i += 2) {
    if (Args.Is(i, "id")) {
      Id = static_cast<uint32_t>(Args.Number(i + 1, 0xFFFFFFFF, "id"));
    } else if (Args.Is(i, "hc")) {
      Hc = Controller(S, Args, i);
    } else {
      Args.Fail("unexpected '" + Spell(Args.At(i, "")) + "' (id ID, hc N)");
    }
  }
  World.AttachDevice(DeviceName, Class, SubClass, Protocol, Id, Hc);
  return Value::FieldsOf(World.DeviceSummary(DeviceName));
}

Value Detach(Session &S, const Arguments &Args)
{
  Args.AtMost(1);
  S.Usb().Detach(Name(Args, 0));
  return Value::None();
}

Value Keys(Session &S, const Arguments &Args)
{
  const std::string &DeviceName = Name(Args, 0);
  // All the words make up one report, the full state of the keyboard. With no KEY the modifiers
  // are 0 and the list is empty, which lets every key go, as Type does after a failure.
  uint8_t Modifiers = 0;
  std::vector<uint8_t> Usages;
  for (size_t i = 1; i < Args.Count(); ++i) {
    const Token &Word = Args.At(i, "KEY");
    // A key name wins over a number where a word could be both. A quoted word is neither and ends
    // in the error below.
    if (const std::optional<KeyName> Key = FindKey(Word.Text); Key && !Word.Quoted) {
      Modifiers |= Key->Modifier;
      // Usage 0 means "no key" in a keyboard report, so such an entry adds just its modifier bits.
      if (Key->Usage != 0) {
        Usages.push_back(Key->Usage);
      }
    } else if (!Word.Quoted && ReadNumber(Word.Text)) {
      // ReadNumber only tells that the word is a number; Args.Number then refuses one above 0xFF.
      Usages.push_back(static_cast<uint8_t>(Args.Number(i, 0xFF, "KEY")));
    } else {
      std::vector<std::string> Names;
      for (const KeyName &Each : KeyNames()) {
        Names.push_back(Each.Name);
      }
      Args.Fail("unknown key '" + Spell(Word) + "' (" + DidYouMean(Word.Text, Names) + "usbsmm-sim --keys lists them)");
    }
  }
  return Delivered(S, Args, S.Usb().Keys(DeviceName, Modifiers, Usages));
}

// Each character: shift first where it needs one, the key, the key's
// release, shift's release; one report per change, so every report
// carries one scan code. A report that stays undelivered ends the typing
// with every key let go, so that no key stays held for a host that starts
// polling later.
Value Type(Session &S, const Arguments &Args)
{
  Args.AtMost(2);
  const std::string &DeviceName = Name(Args, 0);
  const std::string &Text = Args.At(1, "\"TEXT\"").Text;
  // The whole text is translated before the first report goes out, so a character without a key
  // fails the command with nothing typed.
  std::vector<TypedKey> Keys;
  for (char C : Text) {
    const std::optional<TypedKey> Key = KeyForCharacter(C);
    // Bytes outside 0x20 to 0x7E are named in hex, as they may not print. The casts keep a byte
    // such as 0xE9 from turning negative where char is signed.
    if (!Key) {
      // clang-format off
      Args.Fail("no key types " + (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) >= 0x7F
                                       ? "the byte " + HexNumber(static_cast<unsigned char>(C))
                                       : "'" + std::string(1, C) + "'") +
                " on a US layout");
      // clang-format on
    }
    // Relies on Args.Fail not returning: Key is empty in the branch above.
    Keys.push_back(*Key);
  }
  UsbWorld &World = S.Usb();
  for (const TypedKey &Key : Keys) {
    const uint8_t Shift = Key.Shift ? LeftShift : 0;
    // A shifted character makes four reports: shift, shift with key, shift, nothing. An unshifted
    // one makes two: key, nothing. The release in between is what makes "ll" two presses. The &&
    // chain stops at the first report that is not delivered.
    const bool Done = (!Key.Shift || World.Keys(DeviceName, Shift, {})) && World.Keys(DeviceName, Shift, {Key.Usage}) &&
                      World.Keys(DeviceName, Shift, {}) && (!Key.Shift || World.Keys(DeviceName, 0, {}));
    if (!Done) {
      // The answer is ignored on purpose: what counts is the released state, and the command is
      // reported as undelivered anyway.
      World.Keys(DeviceName, 0, {});
      return Delivered(S, Args, false);
    }
  }
  return Delivered(S, Args, true);
}

Value Report(Session &S, const Arguments &Args)
{
  Args.AtMost(1 + MaxReportBytes);
  const std::string &DeviceName = Name(Args, 0);
  std::vector<uint8_t> Bytes;
  for (const Token &Word : Args.From(1)) {
    // ParseListByte reports a bad byte by throwing; passing its text to Args.Fail makes it an
    // error of this command like the others.
    try {
      Bytes.push_back(ParseListByte(Word));
    } catch (const UsageError &Error) {
      Args.Fail(Error.what());
    }
  }
  return Delivered(S, Args, S.Usb().Report(DeviceName, Bytes));
}

Value Mouse(Session &S, const Arguments &Args)
{
  // NAME, DX, DY and three buttons. Naming a button twice sets the same bit again.
  Args.AtMost(6);
  const std::string &DeviceName = Name(Args, 0);
  // The range is exactly that of int8_t, so the cast loses nothing.
  const int8_t Dx = static_cast<int8_t>(Args.Signed(1, -128, 127, "DX"));
  const int8_t Dy = static_cast<int8_t>(Args.Signed(2, -128, 127, "DY"));
  uint8_t Buttons = 0;
  for (size_t i = 3; i < Args.Count(); ++i) {
    if (Args.Is(i, "left")) {
      Buttons |= HidMouse::Left;
    } else if (Args.Is(i, "right")) {
      Buttons |= HidMouse::Right;
    } else if (Args.Is(i, "middle")) {
      Buttons |= HidMouse::Middle;
    } else {
      Args.Fail("unknown button '" + Spell(Args.At(i, "")) + "' (left, right, middle)");
    }
  }
  return Delivered(S, Args, S.Usb().Mouse(DeviceName, Dx, Dy, Buttons));
}

Value Fail(Session &S, const Arguments &Args)
{
  Args.AtMost(2);
  const std::string &DeviceName = Name(Args, 0);
  if (Args.Is(1, "stall")) {
    S.Usb().Fail(DeviceName, UsbWorld::FailKind::Stall);
  } else if (Args.Is(1, "error")) {
    S.Usb().Fail(DeviceName, UsbWorld::FailKind::Error);
  } else {
    Args.Fail("fail how: stall or error ('" + Spell(Args.At(1, "stall|error")) + "')");
  }
  return Value::None();
}

} // namespace

const std::vector<Command> &UsbDeviceCommands()
{
  // Static, so that the reference returned stays valid and the table is built once, on the first
  // call.
  static const std::vector<Command> Table = {
    {"attach", "attach keyboard|mouse NAME [hc N], attach device NAME CLASS SUBCLASS PROTOCOL [id ID] [hc N]", Attach, true, false, false},
    {"detach", "detach NAME", Detach, false, false, false},
    {"keys", "keys NAME [KEY...]", Keys, true, false, false},
    {"type", "type NAME \"TEXT\"", Type, true, false, false},
    {"report", "report NAME BYTE...", Report, true, false, false},
    {"mouse", "mouse NAME DX DY [left] [right] [middle]", Mouse, true, false, false},
    {"fail", "fail NAME stall|error", Fail, false, false, false},
  };
  return Table;
}

} // namespace vp::scenario
