#include "DemoScenario.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "Scenario/ScenarioSession.h"

namespace {

// Each stage says what it does, runs, and checks what the legacy host and
// the module must show afterwards.
constexpr const char *kDemo = R"(# usbsmm-sim demo
echo == The USB SMM core on the virtual platform
echo -- Load the module with BootMode "Bios" and start legacy emulation
load -> EFI_SUCCESS
start -> EFI_SUCCESS
echo -- The legacy host tests the emulated 8042 through the trapped ports
out 0x64 0xaa
in 0x60 -> 0x55
)";

} // namespace

int PlayDemo(vp::scenario::Session &Session)
{
  const auto Began = std::chrono::steady_clock::now();
  const int Status = Session.RunText(kDemo, "demo");
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
  if (Status == 0) {
    std::printf("== demo: every stage did what it should (%.3f s)\n", Seconds);
  } else {
    std::printf("== demo: a stage failed (see above)\n");
  }
  return Status;
}
