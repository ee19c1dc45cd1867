// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "DemoScenario.h"

#include <chrono>
#include <cstdio>

#include "Scenario/ScenarioSession.h"

namespace {

// Each stage says what it does, runs, and checks what the legacy host and
// the module must show afterwards; the run exits 0 only when every check
// of every stage held.
constexpr const char *kDemo = R"(# usbsmm-sim demo
echo "== A legacy BIOS on a machine whose only input devices are USB ones. The USB SMM"
echo "== core emulates an 8042 with a PS/2 keyboard and mouse for it, in SMM."

echo "1. Load the module (setup option \"BootMode\" reads \"Bios\"), plug a USB keyboard"
echo "   and a USB mouse into EHCI controller 0, start legacy emulation."
load -> EFI_SUCCESS
peek installed -> yes
attach keyboard K1
attach mouse M1
start -> EFI_SUCCESS
peek device K1 -> connect=EFI_SUCCESS
peek device M1 -> connect=EFI_SUCCESS
peek handlers -> usb=2 sw=1

echo "2. The BIOS initialises the keyboard and mouse it finds behind ports 0x60/0x64."
host-init -> ok
peek typematic -> delay=500ms rate=30/s
peek mouse -> res=3 rate=100 ready=1

echo "3. Typing on the USB keyboard: the BIOS polls port 0x60 and decodes scan codes."
type K1 "Hello, World!" -> delivered
drain -> 2a 23 a3 aa 12 92 26 a6 26 a6 18 98 33 b3 39 b9 2a 11 91 aa 18 98 13 93 26 a6 20 a0 2a 02 82 aa
text -> "Hello, World!"

echo "4. The BIOS turns interrupt-driven. The mouse moves and clicks; its 3-byte packets"
echo "   arrive with IRQ12."
irq-service on
mouse M1 10 -4 left -> delivered
mouse M1 -3 2 -> delivered
mouse M1 0 0 -> delivered
packets -> 09 0a 04 38 fd fe 08 00 00
peek host -> irq12=9

echo "5. A key held for 690 ms repeats as a PS/2 keyboard's would, at the rate the BIOS"
echo "   set with 0xf3 0x20: the first repeat after 500 ms, then 30 a second (a key"
echo "   held 200 ms, as people type, gives one character); each code comes with IRQ1."
forget-input
keys K1 x -> delivered
wait 200ms
keys K1 -> delivered
text -> "x"
keys K1 x -> delivered
wait 690ms
keys K1 -> delivered
text -> "xxxxxxxx"
peek host -> irq1=10

echo "6. The operating system boots while the user types ahead. Its PS/2 drivers flush"
echo "   the controller (at most 16 reads, 50 us apart), probe the mouse port with"
echo "   0xd3 0x5a while both interfaces are off, identify both devices and then read one"
echo "   byte per interrupt: the flush finds the buffer empty after one byte, and every"
echo "   key typed ahead arrives afterwards, in order, nothing lost."
irq-service off
forget-input
type K1 "dir C:"
keys K1 enter -> delivered
keys K1 -> delivered
os-init -> ok
wait 50ms
text -> "dir C:\n"
peek queue kbd-data -> -

echo "7. The operating system claims the EHCI controllers: the firmware lets go of them"
echo "   within the SMI, legacy emulation stops, the ports are no longer trapped."
os-claim 0 -> ok
peek hc 0 -> in-use=0 usblegsup=0x01000001
peek hc 1 -> in-use=0
peek storm -> no
in 0x64 -> 0xff
keys K1 a -> undelivered
peek asserts -> -
)";

} // namespace

// Runs all stages as one text, so later stages rely on earlier ones: K1, M1 and the emulation
// started in stage 1 are used up to the end. The expected counts follow from the script's timing.
// In stage 5 the 690 ms hold gives one character at once and repeats at about 500, 533, 567, 600,
// 633 and 667 ms, so 7, and 8 with the earlier tap. The tap's two codes, the 7 and the last
// release make irq1=10. Change a wait and these must change too.
int PlayDemo(vp::scenario::Session &Session)
{
  // Real time, from a steady clock so that a change of the system time cannot distort it. It only
  // feeds the closing message.
  const auto Began = std::chrono::steady_clock::now();
  // Must come before RunText. The three spaces line results up with the continuation lines of the
  // story.
  Session.SetResultPrefix("   ");
  const int Status = Session.RunText(kDemo, "demo");
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
  // Any status but 0 counts as a failed stage here, whatever its cause.
  if (Status == 0) {
    // Sets the session's own clock beside the real one: 2500000 virtual microseconds print as
    // 2.500 s.
    std::printf("== Every stage did what it should (%.3f s of virtual time in %.3f s).\n",
                static_cast<double>(Session.VirtualMicroseconds()) / 1e6, Seconds);
  } else {
    std::printf("== A stage did not do what it should (see the message above).\n");
  }
  // Passed on unchanged, so the caller can still tell one kind of failure from another.
  return Status;
}
