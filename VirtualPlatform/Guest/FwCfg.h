// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware configuration device that a PC guest's BIOS reads its set-up
// from: a 16-bit selector port and an 8-bit data port. Writing a selector
// picks an item and puts its read offset back to zero; each data read hands
// the next byte, and 0 past the item's end or for an item that does not
// exist. Items are numbered; named files get numbers from FirstFile on and
// are listed in the file directory (item FileDir: a big-endian count, then
// per file its big-endian size and selector and its name). The ID item
// offers the port interface only (no DMA), so a guest reads through the
// ports. Writes to the data port are ignored, as on the port interface of
// the device this models.
#pragma once

#include "Guest/PortDevice.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vp::guest {

class FwCfg : public PortDevice {
public:
  static constexpr uint16_t SelectorPort = 0x510;
  static constexpr uint16_t DataPort = 0x511;

  // Item numbers that a BIOS reads by number rather than by name.
  static constexpr uint16_t Signature = 0x00; // "QEMU"
  static constexpr uint16_t Id = 0x01;        // interface bits: 1 = ports
  static constexpr uint16_t RamSize = 0x03;   // 64-bit little-endian bytes
  static constexpr uint16_t NoGraphic = 0x04;
  static constexpr uint16_t CpuCount = 0x05; // 16-bit
  static constexpr uint16_t BootMenu = 0x0e; // 16-bit
  static constexpr uint16_t MaxCpus = 0x0f;  // 16-bit
  static constexpr uint16_t FileDir = 0x19;
  static constexpr uint16_t FirstFile = 0x20;
  static constexpr size_t FileNameSize = 56; // with its terminating zero
  static constexpr size_t DirEntrySize = 64;

  FwCfg();

  void SetItem(uint16_t Key, std::vector<uint8_t> Bytes);
  void SetItem16(uint16_t Key, uint16_t Value);
  void SetItem64(uint16_t Key, uint64_t Value);
  // Adds or replaces a named file and returns its selector. Names longer
  // than FileNameSize - 1 are refused (returns 0), as the directory could
  // not hold them.
  uint16_t AddFile(const std::string &Name, std::vector<uint8_t> Bytes);
  const std::vector<uint8_t> *Item(uint16_t Key) const;
  const std::vector<uint8_t> *File(const std::string &Name) const;

  uint32_t In(uint16_t Port, unsigned Width) override;
  void Out(uint16_t Port, unsigned Width, uint32_t Value) override;

private:
  uint8_t NextByte();
  void RebuildDirectory();

  std::map<uint16_t, std::vector<uint8_t>> Items;
  std::map<std::string, uint16_t> Files; // by name: the directory's order
  uint16_t NextFileKey = FirstFile;
  uint16_t Selected = Signature;
  size_t Offset = 0;
};

} // namespace vp::guest
