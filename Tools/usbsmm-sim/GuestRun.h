// SPDX-License-Identifier: BSD-2-Clause-Patent
// usbsmm-sim --guest: legacy software under KVM beside the scenario. The
// scenario's time (wait, a report on its way) runs the guest, whose port
// accesses are the module's port-trap SMIs; at the end the run prints what
// the guest wrote to its debug console.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace vp::scenario {
class Session;
}
namespace vp::guest {
class GuestRunner;
class SeaBiosGuest;
} // namespace vp::guest

// What --guest names: Debian's SeaBIOS booting the echo of typed lines
// ("seabios") or the mouse's packets ("seabios-mouse"), or a flat 16-bit
// program (boot-sector style, org 0x7C00) loaded at 0x7C00.
class GuestRun {
public:
  GuestRun();
  ~GuestRun();
  GuestRun(const GuestRun &) = delete;
  GuestRun &operator=(const GuestRun &) = delete;

  // Builds the guest on the session; empty on success, else why it cannot
  // run (KVM, a missing file and the Debian package it comes from).
  std::string Start(vp::scenario::Session &Session, const std::string &Choice);

  // One line of what ran, then the guest's console, each line "| TEXT".
  void Report(std::ostream &Out) const;

private:
  std::string Name;
  std::unique_ptr<vp::guest::SeaBiosGuest> Bios;
  std::unique_ptr<vp::guest::GuestRunner> Program;
  vp::guest::GuestRunner *Runner = nullptr;
};
