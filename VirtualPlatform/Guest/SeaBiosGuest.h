// SPDX-License-Identifier: BSD-2-Clause-Patent
// A PC that boots SeaBIOS on the guest runner: the BIOS image (Debian's
// build for QEMU, unmodified: bios.bin, or bios-256k.bin, which also reads
// the DSDT), the firmware configuration device with what SeaBiosConfig.h
// lists, the CMOS and real-time clock, and RAM enough for the BIOS's own
// tables (it places them above 1 MiB). The BIOS sets up the 8042's keyboard
// through the trapped ports, runs the text display ROM and boots its floppy
// image: the echo of typed lines (EchoBootSector.asm), the mouse's packets
// (MouseBootSector.asm) or a boot loader's image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Guest/CmosRtc.h"
#include "Guest/FwCfg.h"

namespace vp::scenario {
class Session;
}

namespace vp::guest {

class GuestRunner;

inline constexpr const char *SeaBiosDefaultImage = "/usr/share/seabios/bios.bin";
inline constexpr const char *SeaBiosPackage = "seabios";
inline constexpr const char *DisplayRomName = "TextDisplayRom.bin";
inline constexpr const char *BootSectorName = "EchoBootSector.bin";
inline constexpr const char *MouseBootSectorName = "MouseBootSector.bin";

struct SeaBiosGuestSetup {
  std::string BiosImage = SeaBiosDefaultImage;
  std::string RomDirectory; // where the build put DisplayRomName and the boot sectors
  // The boot sector that the floppy image starts with, or a whole floppy
  // image (a boot loader's): a name in RomDirectory or a path of its own.
  std::string BootProgram = BootSectorName;
  uint64_t RamBytes = 32ull << 20; // 32 MiB
  CmosDate Start = {2027, 1, 2, 12, 0, 0};
};

// What keeps the guest from being built here, as a sentence naming the
// file and the Debian package it comes from; empty when nothing does.
// (KVM itself is GuestRunner::KvmAvailable's question.)
std::string SeaBiosGuestMissing(const SeaBiosGuestSetup &Setup);

class SeaBiosGuest {
public:
  // Throws std::runtime_error when a file cannot be read or KVM is not usable.
  SeaBiosGuest(scenario::Session &S, const SeaBiosGuestSetup &Setup);
  ~SeaBiosGuest();
  SeaBiosGuest(const SeaBiosGuest &) = delete;
  SeaBiosGuest &operator=(const SeaBiosGuest &) = delete;

  GuestRunner &Runner() { return *Machine; }
  FwCfg &Config() { return Cfg; }
  CmosRtc &Cmos() { return *Rtc; }
  // The text screen at 0xB8000: 25 lines, each without its trailing blanks.
  std::vector<std::string> Screen();

private:
  FwCfg Cfg; // the devices outlive the runner that calls them
  std::unique_ptr<CmosRtc> Rtc;
  std::unique_ptr<GuestRunner> Machine;
};

} // namespace vp::guest
