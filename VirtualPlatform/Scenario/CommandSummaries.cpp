// SPDX-License-Identifier: BSD-2-Clause-Patent
// One line per command saying what it does, for help COMMAND; the
// synopses stay in the command tables.
#include <map>

#include "Scenario/ScenarioCommand.h"
#include "Scenario/ScenarioLine.h"

namespace vp::scenario {

namespace {

// Supplies the descriptive line for a scenario command from a fixed table keyed by command name.
// CommandSummary first resolves the caller's text to a command through FindCommand, then looks
// that command's own name up here. The table is separate from the command tables, so a command
// that is added or renamed there needs its key changed here as well; nothing in this code checks
// that the two agree.
const std::map<std::string, const char *> &Summaries()
{
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls cost only the lookup. Should a key be entered twice, the map keeps one entry
  // and silently ignores the other.
  static const std::map<std::string, const char *> Lines = {
    {"cpus", "the number of processors (1-64, default 4)"},
    {"setup", "a setup option string (default BootMode Bios); without VALUE removes it"},
    {"nosetup", "the platform has no setup query protocol at all"},
    {"allow", "AllowedDeviceIds of the platform configuration block (up to 10)"},
    {"policy-ids", "PolicyIdA[0], PolicyIdA[1] and PolicyIdB of the configuration"},
    {"controllers", "how many EHCI controllers the platform has (1 or 2, default 2)"},
    {"tick", "the period of the repeat timer's pseudo transfer (default 16ms)"},
    {"smi-limit", "the processor time one SMI may take before the run stops (1s)"},
    {"careless-driver", "the host-controller driver keeps BAR0 as found at a start"},
    {"io-records", "whether the save states keep an I/O record (default on)"},
    {"load", "runs the module's entry point (once per platform) and prints its status"},
    {"start", "starts legacy emulation (legacy-control GUIDed SMI, command 1)"},
    {"stop", "stops legacy emulation (legacy-control GUIDed SMI, command 2)"},
    {"control", "a legacy-control GUIDed SMI with any command value"},
    {"swsmi", "software SMI 0x25 with the caller's registers; prints eax ebx ecx"},
    {"sw-answer", "what the software-SMI sibling answers from now on (default 1)"},
    {"update-controllers", "a controller-update GUIDed SMI with four descriptors"},
    {"attach", "plugs a USB keyboard, mouse or other device into a root port"},
    {"detach", "unplugs the device"},
    {"keys", "the keyboard's whole key state from now on: the keys and modifiers held"},
    {"type", "presses and releases each character's key (US layout, shift)"},
    {"report", "one raw report (0-64 bytes) from the device"},
    {"mouse", "one mouse report: movement (Y positive downwards) and the buttons held"},
    {"fail", "the device's next interrupt completion fails; its report is lost"},
    {"out", "the host writes a byte to an I/O port (trapped at 0x60/0x64 once started)"},
    {"in", "the host reads a byte from an I/O port"},
    {"drain", "the host reads port 0x60 for as long as bytes come; prints them"},
    {"host-init", "the BIOS-style PS/2 initialisation; prints each step"},
    {"os-init", "the OS-kernel-like PS/2 probe and set-up; then interrupt-driven"},
    {"irq-service", "whether the host takes IRQ1/IRQ12, one read of 0x60 each"},
    {"isr", "sets or clears the in-service bit of IRQ 1 or 12 by hand"},
    {"host-translation", "the host runs the controller translated (set 1) or not"},
    {"text", "the text the host's decoder made of the keyboard bytes it read"},
    {"console", "what the guest wrote to its debug console (ports 0x402 and 0xe9)"},
    {"wait-console", "runs the guest until TEXT is new on its console"},
    {"packets", "the mouse bytes the host read"},
    {"forget-input", "the host forgets what it read: text and packets start empty"},
    {"echo", "prints its words as a line of its own"},
    {"wait", "lets virtual time pass (at most 600s a command)"},
    {"os-claim", "the OS asks for a controller, waits up to 1 s for its release"},
    {"os-release", "the OS gives a controller back"},
    {"poke", "writes physical memory or an I/O register without trapping"},
    {"peek", "prints one value of the module or the platform (WHAT below)"},
  };
  return Lines;
}

} // namespace

// Returns an empty string both for an unknown command and for a command that has no line in the
// table, so a caller cannot tell the two apart from the result alone.
std::string CommandSummary(const std::string &Name)
{
  const Command *Found = FindCommand(Name);
  if (Found == nullptr) {
    return "";
  }
  // Searches with the name from the command table, not the caller's text: the map compares keys
  // exactly, so whatever spelling FindCommand accepted, the key has to equal Found->Name.
  const auto Line = Summaries().find(Found->Name);
  // Comparing with end() from a second call is valid because Summaries returns the same map each
  // time. The check must come before Line->second, as end() cannot be dereferenced.
  return Line == Summaries().end() ? "" : Line->second;
}

} // namespace vp::scenario
