// SPDX-License-Identifier: BSD-2-Clause-Patent
// Playing scripts: one result line per command, FILE:LINE messages on the
// error stream, and the exit statuses 0, 1 and 2.
#include <gtest/gtest.h>

#include "ScenarioPlay.h"
#include "Platform/IoLib.h"
#include "Siblings/HostControllerDriver.h"
#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace {

using namespace vp::scenario;

// Plays scripts on a Session and compares its result lines, its error line and its exit status
// with the exact text a user would see. Tests of the language alone play one whole script. Those
// that need a fault keep the Session: a first script loads and starts the module, the test then
// changes the platform behind the interpreter's back, and further lines are played on the same
// state. Settings such as the trace are made before the first line runs, as they shape what is
// printed while commands run.
PlayedScenario PlayTraced(const std::string &Script, bool Trace)
{
  Session S;
  S.SetTrace(Trace);
  return PlayOn(S, Script);
}

TEST(ScenarioSessionTest, OneResultLinePerCommandAndExitZero)
{
  // Command 0xaa is the 8042's self-test, answered with 0x55 at the data port. Comment and blank
  // lines print nothing, a value is printed even where the script expects none, as for start, and
  // out has no value to print.
  const PlayedScenario R = Play("# set-up\nload -> EFI_SUCCESS\n\nstart\nout 0x64 0xaa\nin 0x60 -> 0x55\npeek status -> 0x18\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
  EXPECT_EQ(R.Out, "load -> EFI_SUCCESS\nstart -> EFI_SUCCESS\nout 0x64 0xaa\nin 0x60 -> 0x55\npeek status -> 0x18\n");
  EXPECT_EQ(R.Err, "");
}

TEST(ScenarioSessionTest, AFailedExpectationStopsTheRunWithExitOne)
{
  const PlayedScenario R = Play("load\nstart\nout 0x64 0xaa\nin 0x60 -> 0x00\nin 0x64\n");
  EXPECT_EQ(R.Status, ExitExpectationFailed);
  EXPECT_EQ(R.Err, "t.sim:4: expected 0x00, got 0x55\n");
  EXPECT_EQ(R.Out.find("in 0x64"), std::string::npos) << "the run goes on after a failure";
}

TEST(ScenarioSessionTest, UsageErrorsExitTwoWithOneLine)
{
  // One row for each kind of mistake, with the message compared in full, so a change of wording
  // has to be made here too. The rows that begin with a good line show that the bad line's number
  // is reported. In the last row the offset is inside the 1 MiB, but two bytes starting at 0xfffff
  // would pass its end, so the limit is 0xffffe.
  const struct {
    const char *Script;
    const char *Message;
  } Cases[] = {
    {"load\nfrobnicate 1\n", "t.sim:2: unknown command 'frobnicate' (usbsmm-sim --help lists the commands)\n"},
    {"in 0x10000\n", "t.sim:1: in: PORT: '0x10000' is out of range (0-0xffff)\n"},
    {"out 0x64\n", "t.sim:1: out: missing VALUE\n"},
    {"out 0x64 1 2\n", "t.sim:1: out: unexpected '2'\n"},
    {"out 0x64 0x100\n", "t.sim:1: out: VALUE: '0x100' is out of range (0-0xff)\n"},
    {"out 0x64 0xaa -> 1\n", "t.sim:1: out gives no value to expect\n"},
    {"load\ncpus 2\n", "t.sim:2: cpus: platform set-up belongs before 'load'\n"},
    {"peek nothing\n", "t.sim:1: peek: unknown value 'nothing' (usbsmm-sim --help lists them)\n"},
    {"peek queue kbd\n", "t.sim:1: peek: unknown queue 'kbd' (kbd-data, kbd-reply, aux-data, aux-reply)\n"},
    {"wait 5\n", "t.sim:1: wait: '5' is not a duration (500us, 20ms, 2s)\n"},
    {"isr 3 on\n", "t.sim:1: isr: IRQ must be 1 or 12\n"},
    {"irq-service maybe\n", "t.sim:1: irq-service: on|off: 'maybe' is neither on nor off\n"},
    {"load -> EFI_SUCCES\n", "t.sim:1: 'EFI_SUCCES' is not an EFI status name (did you mean 'EFI_SUCCESS'?)\n"},
    {"in 0x60\nin \"0x60\n", "t.sim:2: unterminated string\n"},
    {"poke mem8 ram+0x100000 1\n", "t.sim:1: poke: ram+OFFSET: '0x100000' is out of range (0-0xfffff)\n"},
    {"peek mem16 smram+0xfffff\n", "t.sim:1: peek: smram+OFFSET: '0xfffff' is out of range (0-0xffffe)\n"},
  };
  for (const auto &Case : Cases) {
    const PlayedScenario R = Play(Case.Script);
    EXPECT_EQ(R.Status, ExitUsageError) << Case.Script;
    EXPECT_EQ(R.Err, Case.Message) << Case.Script;
  }
}

// Ports nobody traps read 0xff, which looks like a full buffer: the host's
// commands say why instead, and what to do. An interactive session hints
// at it on a plain in/out too; a script reads its 0xff unremarked.
TEST(ScenarioSessionTest, UntrappedPortsAndMissingModuleSayWhatToDo)
{
  // The advice depends on how far the set-up got: with the module loaded only start is missing,
  // otherwise load comes first. After os-claim the module is still loaded, so the first text
  // applies again.
  const std::string NotStarted = "ports 0x60/0x64 are not trapped: legacy emulation is not running (start)";
  const std::string NotLoaded = "ports 0x60/0x64 are not trapped: the module is not loaded (load, then start)";
  // Out may stand anywhere in the output, but Err must match in full, so an empty Err also demands
  // that no error was printed.
  const struct {
    const char *Script;
    bool Interactive;
    std::string Out; // a line of the output
    std::string Err;
  } Cases[] = {
    {"host-init -> ok\n", false, "  host-init: flush output buffer: " + NotLoaded + "\n", "t.sim:1: expected ok, got failed at flush output buffer\n"},
    {"load\nhost-init\n", false, "  host-init: flush output buffer: " + NotStarted + "\n", ""},
    {"load\nstart\nos-claim 0\nhost-init\n", false, "  host-init: flush output buffer: " + NotStarted + "\n", ""},
    {"load\ndrain\n", false, "load -> EFI_SUCCESS\n", "t.sim:2: drain: " + NotStarted + "\n"},
    {"load\nattach keyboard K1\ntype K1 \"ab\"\n", false,
     "  type: K1's reports were dropped: legacy emulation is not running (start)\n", ""},
    {"start\n", false, "  start: no SMI handler took the message: the module is not loaded (load first)\n", ""},
    {"setup BootMode \"Bios \"\nload\nstart\n", false,
     "  start: no SMI handler took the message: the module registered none at load (load -> EFI_SUCCESS)\n", ""},
    {"in 0x64\n", true, "  in: " + NotLoaded + "\n", ""},
  };
  for (const auto &Case : Cases) {
    Session S;
    // Must be set before the script is played, as the hint is printed with the command it belongs
    // to.
    S.Interactive = Case.Interactive;
    const PlayedScenario R = PlayOn(S, Case.Script);
    EXPECT_NE(R.Out.find(Case.Out), std::string::npos) << Case.Script << R.Out;
    EXPECT_EQ(R.Err, Case.Err) << Case.Script;
  }
  EXPECT_EQ(Play("in 0x64\n").Out, "in 0x64 -> 0xff\n");
  EXPECT_EQ(Play("load\nstart\nhost-init\n").Out.find("not trapped"), std::string::npos);
}

TEST(ScenarioSessionTest, ASyntaxErrorAnywhereRunsNothing)
{
  const PlayedScenario R = Play("load\nout 0x64 0xaa\nin 0x60 \"oops\n");
  EXPECT_EQ(R.Status, ExitUsageError);
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Err, "t.sim:3: unterminated string\n");
}

TEST(ScenarioSessionTest, TraceShowsTrappedAccessesAndSmis)
{
  // The write of 0xaa traps into an SMI, the module answers 0x55 and raises IRQ1, and the read
  // fetches the answer: the trace must show each of these steps.
  const PlayedScenario R = PlayTraced("load\nstart\nout 0x64 0xaa\nin 0x60\n", true);
  EXPECT_EQ(R.Status, ExitPassed);
  EXPECT_NE(R.Out.find("smi   port trap out 0x64"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("port  in 0x60 -> 0x55"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("irq   IRQ1 raised"), std::string::npos) << R.Out;
  // The script has no "port" in its own lines, so finding the word at all would mean that the
  // trace is on without being asked for.
  EXPECT_EQ(Play("load\nstart\nout 0x64 0xaa\n").Out.find("port"), std::string::npos);
}

TEST(ScenarioSessionTest, PokeAndPeekReachMemoryAndPorts)
{
  // No module is loaded, as these commands work on the bare platform. Words are stored low byte
  // first: 0x1234 at 0x410 puts 0x12 at 0x411, and 0xbeef at ram+0x10 puts 0xbe at ram+0x11.
  const PlayedScenario R = Play("poke mem8 0x417 0x20\npeek mem8 0x417 -> 0x20\npoke mem16 0x410 0x1234\npeek mem16 0x410 -> 0x1234\n"
                                "peek mem8 0x411 -> 0x12\npoke mem16 ram+0x10 0xbeef\npeek mem8 ram+0x11 -> 0xbe\n"
                                "poke port8 0xa1 0xff\npeek port8 0xa1 -> 0xff\npeek pic -> slave-imr=0xff\n"
                                "peek queue kbd-data -> -\npeek typematic -> delay=500ms rate=10.9/s\n"
                                "peek mouse -> res=2 rate=0x7d ready=0\npeek a20 -> off\npeek resets -> 0\npeek asserts -> -\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
}

// Normal RAM and SMRAM by their names: SMRAM reads the stop command and
// takes no write.
TEST(ScenarioSessionTest, PeekAndPokeReachNormalRamAndSmramByName)
{
  // The word at 0xffffe fills the last two bytes, so its high byte 0xbe is read back at 0xfffff.
  // The poke into SMRAM is no error for the script, but the next peek must still give the old
  // value 2.
  const PlayedScenario R = Play("poke mem16 ram+0xffffe 0xbeef\npeek mem8 ram+0xfffff -> 0xbe\npeek mem8 smram+0x8 -> 2\n"
                                "poke mem8 smram+0x8 0x55\npeek mem16 smram+0x8 -> 2\npeek mem16 smram+0xffffe -> 0\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err;
}

// A stray access of the module's fails the command during which it
// happened, after its result line, with exit status 1; a session goes on.
TEST(ScenarioSessionTest, AStrayAccessFailsTheCommandItHappenedIn)
{
  Session S;
  ASSERT_EQ(PlayOn(S, "load\nstart\n").Status, ExitPassed);
  vp::VirtualPlatform &Vp = S.Vp();
  unsigned Strays = 1;
  // Makes the module's trap SMI write into SMRAM through the checked MMIO access. Strays is
  // captured by reference, so setting it to 2 further down takes effect without installing the
  // hook again.
  Vp.KbcTrapSmi = [&] {
    for (unsigned Each = 0; Each < Strays; ++Each) {
      MmioWrite32(Vp.SmramBase() + 0x10, 1);
    }
  };
  PlayedScenario R = PlayOn(S, "peek time\nin 0x64\npeek time\n");
  EXPECT_EQ(R.Status, ExitExpectationFailed);
  // Searching backwards from position 0 can only match at the start, so this checks a prefix and
  // leaves open what follows "by". The address is the SMRAM base 0x7e000000 plus the 0x10 from the
  // hook.
  EXPECT_EQ(R.Err.rfind("t.sim:2: stray MMIO write of 4 bytes at 0x7e000010 (in SMRAM) by ", 0), 0u) << R.Err;
  EXPECT_NE(R.Out.find("in 0x64 -> "), std::string::npos) << R.Out;
  // The search starts at the failed command's result, because the first peek time rightly stands
  // before it.
  EXPECT_EQ(R.Out.find("peek time", R.Out.find("in 0x64")), std::string::npos) << "the run goes on after a failure";

  // With two stray writes in one command the error still is one line: it describes one and counts
  // the other as "1 more".
  Strays = 2;
  std::ostringstream Out;
  std::ostringstream Err;
  // RunLine is called directly from here on, so the session needs streams to write to, and both
  // must outlive the calls.
  S.SetStreams(Out, Err);
  EXPECT_EQ(S.RunLine("in 0x64", "input", 4), ExitExpectationFailed);
  EXPECT_NE(Err.str().find("input:4: stray MMIO write"), std::string::npos) << Err.str();
  EXPECT_NE(Err.str().find(" (and 1 more)\n"), std::string::npos) << Err.str();
  EXPECT_EQ(S.RunLine("peek time", "input", 5), ExitPassed) << Err.str(); // reported once, the session goes on
}

// A handler return the SMM core does not accept fails the command whose SMI
// ran it, naming the kind of handler and the status, as a debug platform
// would stop there; a session goes on.
EFI_STATUS EFIAPI RefusingUsbHandler(EFI_HANDLE, CONST VOID *, VOID *, UINTN *)
{
  return EFI_INVALID_PARAMETER;
}

TEST(ScenarioSessionTest, AHandlerReturnTheSmmCoreRefusesFailsTheCommand)
{
  Session S;
  // The port is read once without a fault first, so the failure below can only come from the
  // handler added next.
  ASSERT_EQ(PlayOn(S, "load\nstart\nin 0x64\n").Status, ExitPassed);
  vp::VirtualPlatform &Vp = S.Vp();
  // Uses the device path of the platform's own keyboard controller trap, so that the next access
  // to port 0x64 runs this handler too. The cast is needed because the context takes a pointer to
  // non-const.
  EFI_SMM_USB_REGISTER_CONTEXT Context = {UsbLegacy, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Vp.Policy.KbcTrapSource())};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Vp.Smm.RegisterUsb(RefusingUsbHandler, &Context, &Handle), EFI_SUCCESS);
  PlayedScenario R = PlayOn(S, "peek time\nin 0x64\npeek time\n");
  EXPECT_EQ(R.Status, ExitExpectationFailed);
  // The read itself still completes and prints its result; the refused status is reported after
  // it, and the second peek time does not run.
  EXPECT_EQ(R.Err, "t.sim:2: USB-legacy SMI handler returned EFI_INVALID_PARAMETER, which the SMM core does not accept\n");
  EXPECT_NE(R.Out.find("in 0x64 -> "), std::string::npos) << R.Out;

  // The handler has to go before the next access, or it would be refused again and hide whether
  // the first report was cleared.
  ASSERT_EQ(Vp.Smm.UnregisterUsb(Handle), EFI_SUCCESS);
  std::ostringstream Out;
  std::ostringstream Err;
  S.SetStreams(Out, Err);
  EXPECT_EQ(S.RunLine("in 0x64", "input", 4), ExitPassed) << Err.str(); // reported once, the session goes on
}

// A controller whose only base is one the module must not touch is named
// with why; "-" while none is.
TEST(ScenarioSessionTest, PeekRefusedNamesTheControllersTheModuleGaveUp)
{
  Session S;
  ASSERT_EQ(PlayOn(S, "load\nstart\npeek refused -> -\n").Status, ExitPassed);
  vp::UsbWorld &World = S.Usb();
  auto *Record = static_cast<vp::HC_DRIVER_RECORD *>(World.Hc().Core()->HcTable[1].HcRecord);
  ASSERT_NE(Record, nullptr);
  // Points the base in the driver's record into SMRAM. With memory decoding switched off in the
  // PCI command register as well, the controller has no other base left to fall back on. The cast
  // to 32 bits loses nothing, as SMRAM lies below 4 GiB here.
  Record->OperationalBase = static_cast<UINT32>(S.Vp().SmramBase());
  S.Vp().Pci.Write(World.Controller(1).PciAddress() + vp::EhciController::CommandRegister, 2, 0); // memory space off
  World.Controller(1).TransferDone(false);
  // The refusal is not kept for good: after another start the list must be empty again.
  const PlayedScenario R = PlayOn(S, "peek refused -> hc1 smram\nstart\npeek refused -> -\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err << R.Out;
}

TEST(ScenarioSessionTest, CommandBytesAndQueuesThroughTheTrappedPorts)
{
  // Commands 0x60, 0xd2 and 0xd1 take their data byte at port 0x60 and stay pending until it
  // comes. The command byte 0x47 has bit 0 set, which enables IRQ1, so the byte placed by 0xd2
  // drives that IRQ until it is read. Bit 1 of the output port is the A20 gate, so 0x02 turns it
  // on, and 0xfe pulses the reset line.
  const PlayedScenario R = Play("load\nstart\nout 0x64 0x60\npeek pending -> 0x6460\nout 0x60 0x47\npeek cmdbyte -> 0x47\n"
                                "out 0x64 0xd2\nout 0x60 0x1e\npeek output -> 0x1e\npeek source -> 4\npeek irq -> irq1\nin 0x60 -> 0x1e\npeek irq -> none\n"
                                "out 0x64 0xd1\nout 0x60 0x02\npeek a20 -> on\nout 0x64 0xfe\npeek resets -> 1\n");
  EXPECT_EQ(R.Status, ExitPassed) << R.Err << R.Out;
}

} // namespace
