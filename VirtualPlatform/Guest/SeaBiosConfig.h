// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the guest's BIOS (SeaBIOS, as built to run under QEMU) reads from the
// firmware configuration device to start and boot this machine: RAM size
// and memory map, one processor, no boot menu, the boot order, the ACPI
// tables with the PS/2 keyboard and mouse, the text display's option ROM
// (a "vgaroms/" file, run as the display BIOS) and a floppy image holding
// the boot sector (a "floppyimg/" file, which the BIOS serves as drive A:
// from memory, no disk controller needed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vp::guest {

class FwCfg;

inline constexpr const char *SeaBiosDisplayRomFile = "vgaroms/usbsmm-text.bin";
inline constexpr const char *SeaBiosFloppyFile = "floppyimg/usbsmm-boot.img";
// The image sizes the BIOS takes for a floppy (cylinders x heads x sectors
// of 512 bytes), smallest first.
inline constexpr size_t FloppyImageSizes[] = {40 * 1 * 8 * 512, 40 * 1 * 9 * 512, 40 * 2 * 8 * 512, 40 * 2 * 9 * 512,
                                              80 * 2 * 9 * 512, 80 * 2 * 15 * 512, 80 * 2 * 18 * 512, 80 * 2 * 36 * 512};
inline constexpr size_t E820EntrySize = 20;

struct SeaBiosImages {
  std::vector<uint8_t> DisplayRom; // an option ROM; its checksum byte is set here
  std::vector<uint8_t> BootImage;  // a boot sector (512 bytes ending in 0x55 0xAA) or a whole floppy image
};

// PmBase: where the platform's PM I/O block lies, for the FADT.
void ConfigureSeaBios(FwCfg &Config, const SeaBiosImages &Images, uint64_t RamBytes, uint16_t PmBase);

// The image padded with zeros to the smallest floppy size that holds it
// (a boot sector alone: the smallest floppy). One larger than any is
// returned as it is, and the BIOS will not take it.
std::vector<uint8_t> FloppyImage(const std::vector<uint8_t> &Image);
// Sets the option ROM's last byte so that its declared size sums to zero.
void BalanceOptionRomChecksum(std::vector<uint8_t> &Rom);

} // namespace vp::guest
