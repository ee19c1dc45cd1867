// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PC's CMOS memory and real-time clock at ports 0x70 (index; bit 7 masks
// NMI) and 0x71 (data), as a BIOS reads them at start-up. The clock runs
// from the platform's virtual time from a date given at construction; it
// reads in BCD or binary and in 24- or 12-hour form as status B asks, and
// status A shows update-in-progress in the last 244 us before each second,
// as the real part does, so a reader that waits for it to clear waits at
// most that long. A write to a time register sets the clock from then on.
// Status C reads 0 (no interrupt is raised: the periodic, alarm and update
// interrupts are not modelled) and status D reports valid RAM and time.
// The memory-size bytes follow the RAM given; every other byte keeps what
// was last written to it.
#pragma once

#include "Guest/PortDevice.h"

#include <array>
#include <cstdint>
#include <functional>

namespace vp::guest {

struct CmosDate {
  unsigned Year = 2000; // 1970..2099
  unsigned Month = 1;   // 1..12
  unsigned Day = 1;     // 1..31
  unsigned Hour = 0;
  unsigned Minute = 0;
  unsigned Second = 0;
};

struct CmosSetup {
  uint64_t RamBytes = 0x100000; // from address 0; the memory-size bytes follow it
  CmosDate Start;               // what the clock reads at virtual time 0
  uint8_t Equipment = 0x06;     // coprocessor and pointing device, no floppy drive
  uint8_t FloppyTypes = 0x00;   // no floppy drive
  uint8_t BootOrder = 0x01;     // byte 0x3D: the first two boot devices, 1 = floppy
  uint8_t BootFlags = 0x00;     // byte 0x38: bit 0 skips the boot-sector signature check
  unsigned Cpus = 1;
};

class CmosRtc : public PortDevice {
public:
  static constexpr uint16_t IndexPort = 0x70;
  static constexpr uint16_t DataPort = 0x71;

  static constexpr uint8_t Seconds = 0x00;
  static constexpr uint8_t Minutes = 0x02;
  static constexpr uint8_t Hours = 0x04;
  static constexpr uint8_t Weekday = 0x06;
  static constexpr uint8_t DayOfMonth = 0x07;
  static constexpr uint8_t Month = 0x08;
  static constexpr uint8_t Year = 0x09;
  static constexpr uint8_t StatusA = 0x0a;
  static constexpr uint8_t StatusB = 0x0b;
  static constexpr uint8_t StatusC = 0x0c;
  static constexpr uint8_t StatusD = 0x0d;
  static constexpr uint8_t Century = 0x32;

  static constexpr uint8_t UpdateInProgress = 0x80; // status A
  static constexpr uint8_t BinaryMode = 0x04;       // status B
  static constexpr uint8_t Hours24 = 0x02;          // status B
  static constexpr uint8_t SetMode = 0x80;          // status B: the clock is being set
  static constexpr uint64_t UpdateMicroseconds = 244;

  CmosRtc(std::function<uint64_t()> NowMicroseconds, const CmosSetup &Setup);

  uint32_t In(uint16_t Port, unsigned Width) override;
  void Out(uint16_t Port, unsigned Width, uint32_t Value) override;

  bool NmiMasked() const { return NmiMask; }
  // A byte as the guest would read it, without touching the index.
  uint8_t Read(uint8_t Index) const;

private:
  void Write(uint8_t Index, uint8_t Value);
  int64_t ClockSeconds() const; // seconds since 1970, as the clock reads now
  uint8_t Encode(unsigned Value) const;
  unsigned Decode(uint8_t Value) const;
  uint8_t EncodeHours(unsigned Hour) const;
  unsigned DecodeHours(uint8_t Value) const;
  void SetMemorySizes(uint64_t RamBytes);
  void UpdateChecksum();

  std::function<uint64_t()> Now;
  std::array<uint8_t, 128> Bytes = {};
  uint8_t Index = 0;
  bool NmiMask = false;
  // The clock reads ClockAtBase seconds at virtual time BaseMicroseconds;
  // status B's SET bit stops it at that value.
  int64_t ClockAtBase = 0;
  uint64_t BaseMicroseconds = 0;
};

} // namespace vp::guest
