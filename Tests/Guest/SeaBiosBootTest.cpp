// SPDX-License-Identifier: BSD-2-Clause-Patent
// SeaBIOS, Debian's build unmodified, on the guest runner with the module
// emulating the 8042 for a USB keyboard: the BIOS sets the keyboard up
// through the trapped ports, boots the echo boot sector, and a line typed on
// the USB keyboard comes back through the BIOS's own int 09h and int 16h;
// the mouse through its int 15h C2 service; GRUB runs typed commands.
// Skipped, saying why, without KVM, the BIOS image, the assembled ROMs or
// GRUB.
#include "Guest/AcpiDsdt.h"
#include "Guest/AcpiTables.h"
#include "Guest/GuestRunner.h"
#include "Guest/SeaBiosGuest.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

using namespace vp::guest;

constexpr uint64_t Second = 1000000;
constexpr const char *Prompt = "usbsmm> ";

class SeaBiosBootTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::string Why;
    if (!GuestRunner::KvmAvailable(Why))
      GTEST_SKIP() << "KVM is not usable: " << Why;
    Setup.BiosImage = USBSMM_SEABIOS_IMAGE;
    Setup.RomDirectory = USBSMM_GUEST_ROMS;
    S.SetStreams(Out, Err);
  }

  // Legacy emulation on with the devices Attach plugs, as the scenarios
  // start it, then the machine booting Program.
  void Build(const std::string &Attach, const char *Program)
  {
    Play("load -> EFI_SUCCESS\n" + Attach + "start -> EFI_SUCCESS\n");
    Setup.BootProgram = Program;
    const std::string Missing = SeaBiosGuestMissing(Setup);
    if (!Missing.empty())
      GTEST_SKIP() << Missing;
    Guest = std::make_unique<SeaBiosGuest>(S, Setup);
  }

  void Play(const std::string &Lines)
  {
    Err.str("");
    ASSERT_EQ(S.RunText(Lines, "seabios.sim"), 0) << Err.str() << Console();
  }
  std::string Console() const { return Guest ? "console:\n" + Guest->Runner().Console() : ""; }
  std::string ScreenText()
  {
    std::string Text;
    for (const std::string &Line : Guest->Screen())
      Text += Line + "\n";
    return Text;
  }
  // Boots to the boot sector's prompt; says how long it took.
  void BootToPrompt(const char *Text = Prompt, uint64_t Limit = 30 * Second)
  {
    const auto WallStart = std::chrono::steady_clock::now();
    const RunResult Result = Guest->Runner().RunUntilConsole(Text, Limit);
    const auto Wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - WallStart);
    ASSERT_EQ(Result.Reason, StopReason::ConsoleText) << Describe(Result) << "\n"
                                                      << Console();
    std::printf("To \"%s\": %.3f s virtual, %.3f s wall\n", Text, static_cast<double>(Result.Microseconds) / Second,
                static_cast<double>(Wall.count()) / 1000);
    RecordProperty("PromptVirtualMicroseconds", std::to_string(Result.Microseconds));
    RecordProperty("PromptWallMilliseconds", std::to_string(Wall.count()));
  }

  SeaBiosGuestSetup Setup;
  std::ostringstream Out;
  std::ostringstream Err;
  vp::scenario::Session S;
  std::unique_ptr<SeaBiosGuest> Guest;
};

TEST_F(SeaBiosBootTest, SetsUpTheKeyboardAndBootsToThePrompt)
{
  Build("attach keyboard K1\n", BootSectorName);
  if (IsSkipped())
    return;
  BootToPrompt();
  const std::string &Log = Guest->Runner().Console();
  // The BIOS's own log lines, in the order it goes through its start.
  const char *Expected[] = {"SeaBIOS (version", "Found QEMU fw_cfg", "qemu/e820: addr 0x0000000000000000 len 0x0000000002000000 [RAM]", "PS2 keyboard initialized",
                            "Booting from Floppy...", "Booting from 0000:7c00", Prompt};
  size_t At = 0;
  for (const char *Line : Expected) {
    const size_t Found = Log.find(Line, At);
    ASSERT_NE(Found, std::string::npos) << "\"" << Line << "\" (in order)\n"
                                        << Console();
    At = Found;
  }
  EXPECT_EQ(Log.find("i8042"), std::string::npos) << "an 8042 command failed\n"
                                                  << Console();
  EXPECT_EQ(Log.find("ps2 command"), std::string::npos) << "a keyboard command failed\n"
                                                        << Console();
  // The BIOS's messages to the user came to the screen through the
  // display ROM's int 10h; its debug log did not.
  const std::vector<std::string> Screen = Guest->Screen();
  EXPECT_EQ(Screen[0].rfind("SeaBIOS (version", 0), 0u) << ScreenText();
  EXPECT_NE(ScreenText().find("Booting from Floppy...\nusbsmm>\n"), std::string::npos) << ScreenText();
  EXPECT_EQ(ScreenText().find("PS2 keyboard initialized"), std::string::npos) << ScreenText();
}

TEST_F(SeaBiosBootTest, LinesTypedOnTheUsbKeyboardComeBackThroughInt16)
{
  Build("attach keyboard K1\n", BootSectorName);
  if (IsSkipped())
    return;
  BootToPrompt();
  const uint64_t KeyboardIrqs = Guest->Runner().Counters().IrqsInjected[1];
  struct LineCase {
    const char *Typed; // as the scenario's type command takes it
    const char *Line;  // what the boot sector saw
  };
  // clang-format off
  const LineCase Cases[] = {
    {"hello usb\\n", "hello usb"},
    {"Hellp\\bo, USB!\\n", "Hello, USB!"},     // shift through the BIOS's shift state; backspace edits
    {"[a-z] {A-Z} ~`|\\\\\\n", "[a-z] {A-Z} ~`|\\"},
  };
  // clang-format on
  for (const LineCase &Case : Cases) {
    Play(std::string("type K1 \"") + Case.Typed + "\" -> delivered\n");
    const std::string Echo = std::string("typed: ") + Case.Line + "\n" + Prompt;
    const RunResult Result = Guest->Runner().RunUntilConsole(Echo, 5 * Second);
    ASSERT_EQ(Result.Reason, StopReason::ConsoleText) << Case.Line << ": " << Describe(Result) << "\n"
                                                      << Console();
    EXPECT_NE(ScreenText().find(std::string("typed: ") + Case.Line + "\n"), std::string::npos) << ScreenText();
  }
  EXPECT_NE(ScreenText().find(std::string(Prompt) + "hello usb\ntyped: hello usb\n"), std::string::npos) << ScreenText();
  // The BIOS took the keys with IRQ1: its int 09h handler filled the buffer.
  EXPECT_GT(Guest->Runner().Counters().IrqsInjected[1], KeyboardIrqs);
}

TEST_F(SeaBiosBootTest, MouseMovesComeThroughTheBiosPointingDeviceService)
{
  Build("attach keyboard K1\nattach mouse M1\n", MouseBootSectorName);
  if (IsSkipped())
    return;
  BootToPrompt("mouse> \n");
  ASSERT_EQ(Guest->Runner().Console().find("mouse error"), std::string::npos) << Console();
  struct MoveCase {
    const char *Report; // the USB mouse's report: dx, dy (down positive), buttons
    const char *Packet; // what the handler got: status, X, Y; Y up positive, 8 counts/mm as set
  };
  // clang-format off
  const MoveCase Cases[] = {
    {"5 3 left", "packet 29 05 fd"},     // left, Y negative (0x20), bit 3 always set
    {"-2 -4 right", "packet 1a fe 04"},  // right, X negative (0x10)
    {"0 0 middle", "packet 0c 00 00"},
    {"0 0", "packet 08 00 00"},          // the release
  };
  // clang-format on
  for (const MoveCase &Case : Cases) {
    Play(std::string("mouse M1 ") + Case.Report + " -> delivered\n");
    const RunResult Result = Guest->Runner().RunUntilConsole(std::string(Case.Packet) + "\n", 5 * Second);
    ASSERT_EQ(Result.Reason, StopReason::ConsoleText) << Case.Report << ": " << Describe(Result) << "\n"
                                                      << Console();
  }
  EXPECT_NE(ScreenText().find("mouse>\npacket 29 05 fd\npacket 1a fe 04\n"), std::string::npos) << ScreenText();
  EXPECT_GT(Guest->Runner().Counters().IrqsInjected[12], 0u) << "the packets came with IRQ12";
  const std::string &Log = Guest->Runner().Console();
  EXPECT_EQ(Log.find("ps2 command"), std::string::npos) << "a mouse command failed\n"
                                                        << Console();
}

// The 256 KiB build reads the DSDT (the 128 KiB one does not parse ACPI
// and sets the 8042 up regardless): it sets the keyboard up when the DSDT
// shows one, and leaves the 8042 alone when it does not.
TEST_F(SeaBiosBootTest, TheBiosThatParsesAcpiSetsUpTheKeyboardTheDsdtShows)
{
  const struct {
    bool WithKeyboard;
    const char *Seen;
    const char *NotSeen;
  } Cases[] = {{true, "PS2 keyboard initialized", "ACPI: no PS/2 keyboard present"},
               {false, "ACPI: no PS/2 keyboard present", "PS2 keyboard initialized"}};
  Setup.BiosImage = (std::filesystem::path(USBSMM_SEABIOS_IMAGE).parent_path() / "bios-256k.bin").string();
  Build("attach keyboard K1\n", BootSectorName);
  if (IsSkipped())
    return;
  for (const auto &Case : Cases) {
    Guest.reset(); // a fresh machine, the same module: the BIOS starts over
    Guest = std::make_unique<SeaBiosGuest>(S, Setup);
    const AcpiBlobs Acpi = BuildAcpiTables(BuildPs2Dsdt(Case.WithKeyboard), static_cast<uint16_t>(S.Vp().Pch.PmBase()));
    Guest->Config().AddFile(AcpiRsdpFile, Acpi.Rsdp);
    Guest->Config().AddFile(AcpiTablesFile, Acpi.Tables);
    Guest->Config().AddFile(AcpiLoaderFile, Acpi.Loader);
    const RunResult Result = Guest->Runner().RunUntilConsole(Prompt, 30 * Second);
    ASSERT_EQ(Result.Reason, StopReason::ConsoleText) << Describe(Result) << "\n"
                                                      << Console();
    const std::string &Log = Guest->Runner().Console();
    EXPECT_NE(Log.find("ACPI: parse DSDT at"), std::string::npos) << Console();
    EXPECT_NE(Log.find(Case.Seen), std::string::npos) << Console();
    EXPECT_EQ(Log.find(Case.NotSeen), std::string::npos) << Console();
  }
}

// GRUB, Debian's PC build, booted from a floppy image: it comes up at its
// own command line and runs commands typed on the USB keyboard, first read
// through the BIOS's int 16h, then by GRUB's own 8042 driver, which sets
// the keyboard up and reads its codes from the ports itself.
TEST_F(SeaBiosBootTest, GrubRunsCommandsTypedOnTheUsbKeyboard)
{
  if (!std::filesystem::is_regular_file(USBSMM_GRUB_FLOPPY))
    GTEST_SKIP() << "no GRUB image: grub-mkimage is missing (Debian package grub-pc-bin)";
  Build("attach keyboard K1\n", USBSMM_GRUB_FLOPPY);
  if (IsSkipped())
    return;
  BootToPrompt("grub> ", 120 * Second); // GRUB reads its 100 KiB core through int 13h, in real mode
  const std::string &Log = Guest->Runner().Console();
  EXPECT_NE(Log.find("Welcome to GRUB!"), std::string::npos) << Console();
  EXPECT_NE(Log.find("usbsmm grub"), std::string::npos) << "its built-in configuration ran\n"
                                                        << Console();
  const struct {
    const char *Typed;
    const char *Echo;
    bool Polled; // read by GRUB's own driver
  } Lines[] = {
    {"echo hello usb\\n", "grub> echo hello usb\nhello usb\ngrub> ", false},
    {"terminal_input at_keyboard\\n", "grub> terminal_input at_keyboard\ngrub> ", false},
    {"echo Hello, 8042!\\n", "grub> echo Hello, 8042!\nHello, 8042!\ngrub> ", true},
  };
  uint64_t Irq1 = 0;
  for (const auto &Line : Lines) {
    Play(std::string("type K1 \"") + Line.Typed + "\" -> delivered\n");
    const RunResult Result = Guest->Runner().RunUntilConsole(Line.Echo, 20 * Second);
    ASSERT_EQ(Result.Reason, StopReason::ConsoleText) << Line.Typed << ": " << Describe(Result) << "\n"
                                                      << Console();
    // The echo can come before the last key's break code has arrived:
    // a line's bytes are all taken before the next line is counted.
    Guest->Runner().RunFor(Second / 5);
    // GRUB's driver reads the ports itself. It still calls the BIOS (the
    // screen) with interrupts open, and a byte loaded just then is taken by
    // the BIOS's IRQ1 handler, as on a real PC: now and then one IRQ1, never
    // one for each key.
    if (Line.Polled) {
      const uint64_t Taken = Guest->Runner().Counters().IrqsInjected[1] - Irq1;
      EXPECT_LT(Taken * 4, std::strlen(Line.Typed)) << "GRUB's driver reads the ports, IRQ1 goes unused";
    }
    Irq1 = Guest->Runner().Counters().IrqsInjected[1];
  }
  EXPECT_NE(ScreenText().find("grub> echo hello usb\nhello usb\n"), std::string::npos) << ScreenText();
}

} // namespace
