// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "GuestRun.h"

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "FileBytes.h"
#include "Guest/GuestRunner.h"
#include "Guest/SeaBiosGuest.h"
#include "Scenario/ScenarioSession.h"

namespace {

// Runs legacy software beside a scenario: one of two SeaBIOS set-ups, or a flat program loaded at
// this address. Start checks for KVM, builds the chosen guest on the session and points Runner at
// it, whichever member owns it. Errors come back as text, and an empty string means success.
// Report later reads the counters and console through Runner.
constexpr uint32_t ProgramAddress = 0x7C00;
// What the program may fill: from 0x7C00 to the end of the first 64 KiB.
constexpr size_t LargestProgram = 0x10000 - ProgramAddress;

std::string ReadProgram(const std::string &Path, std::vector<uint8_t> &Program)
{
  try {
    Program = vp::ReadFileBytes(Path, "the program");
  } catch (const std::runtime_error &Error) {
    return Error.what();
  }
  // The limit is 0x10000 - 0x7C00 = 33792 bytes; an empty file is refused too.
  if (Program.empty() || Program.size() > LargestProgram) {
    return Path + " is no flat 16-bit program of 1 to " + std::to_string(LargestProgram) + " bytes";
  }
  return "";
}

} // namespace

GuestRun::GuestRun() = default;
GuestRun::~GuestRun() = default;

std::string GuestRun::Start(vp::scenario::Session &Session, const std::string &Choice)
{
  std::string Why;
  if (!vp::guest::GuestRunner::KvmAvailable(Why)) {
    return "KVM is not usable: " + Why;
  }
  Name = Choice;
  try {
    if (Choice == "seabios" || Choice == "seabios-mouse") {
      vp::guest::SeaBiosGuestSetup Setup;
      Setup.RomDirectory = USBSMM_GUEST_ROMS;
      Setup.BootProgram = Choice == "seabios" ? vp::guest::BootSectorName : vp::guest::MouseBootSectorName;
      // Asked before the guest is built, so a missing piece is reported by its own message.
      if (const std::string Missing = vp::guest::SeaBiosGuestMissing(Setup); !Missing.empty()) {
        return Missing;
      }
      Bios = std::make_unique<vp::guest::SeaBiosGuest>(Session, Setup);
      Runner = &Bios->Runner();
      return "";
    }
    std::vector<uint8_t> Code;
    // Any other choice is taken as a path, so a mistyped guest name ends here; hence the list of
    // accepted names.
    if (const std::string Refused = ReadProgram(Choice, Code); !Refused.empty()) {
      return Refused + " (--guest takes seabios, seabios-mouse or a program FILE.bin)";
    }
    Program = std::make_unique<vp::guest::GuestRunner>(Session);
    Program->LoadProgram(Code, ProgramAddress);
    // Set only once loading has succeeded: if LoadProgram throws, Report does not get this runner.
    Runner = Program.get();
    return "";
  } catch (const std::exception &Error) {
    return Error.what();
  }
}

void GuestRun::Report(std::ostream &Out) const
{
  if (Runner == nullptr) {
    return;
  }
  const vp::guest::GuestCounters &Counts = Runner->Counters();
  Out << "guest " << Name << ": " << Counts.PortAccesses << " port accesses, IRQ0 " << Counts.IrqsInjected[0]
      << ", IRQ1 " << Counts.IrqsInjected[1] << ", IRQ12 " << Counts.IrqsInjected[12] << " taken; console:\n";
  std::istringstream Lines(Runner->Console());
  std::string Line;
  while (std::getline(Lines, Line)) {
    // getline removes only the line feed, so a line ended by CR LF still carries its carriage
    // return.
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Out << "| " << Line << "\n";
  }
}
