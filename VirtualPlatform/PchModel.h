// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCH as the module sees it: the LPC bridge's base and trap registers,
// the RCBA region with the I/O trap's data register, and the PM/ACPI I/O
// region whose offset 0x70 drives IRQ1 or IRQ12 toward the interrupt
// controllers and whose offset 0x08 is the ACPI power-management timer: a
// 24-bit count at 3.579545 MHz, read-only, made from virtual time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "PciSpace.h"

namespace vp {

class PchModel : public PciFunction {
public:
  static constexpr uint64_t LpcAddress = (31ULL << 15); // bus 0, device 31, function 0
  static constexpr uint32_t DefaultPmBase = 0x1800;
  static constexpr uint32_t DefaultGpioBase = 0x1C00;
  static constexpr uint32_t DefaultRcba = 0xFED1C000;
  static constexpr uint32_t RcbaSize = 0x4000;
  static constexpr uint16_t PmRegionSize = 0x80;

  PchModel();

  uint32_t ReadConfig(unsigned Register, unsigned Width) override;
  void WriteConfig(unsigned Register, unsigned Width, uint32_t Value) override;

  // Base registers as programmed (bit 0 set as firmware leaves it); tests set
  // them to 0 to see the failure paths.
  uint32_t PmBaseRegister = DefaultPmBase | 1;
  uint32_t GpioBaseRegister = DefaultGpioBase | 1;
  uint32_t RcbaRegister = DefaultRcba | 1;
  uint16_t TrapRegister = 0;      // register 0x94: enables low, status high
  unsigned BaseRegisterReads = 0; // to see that cached bases are not read again

  uint32_t PmBase() const { return PmBaseRegister & ~1u; }
  uint32_t Rcba() const { return RcbaRegister & ~1u; }

  bool TrapEnabled(uint16_t EnableBit) const { return (TrapRegister & EnableBit) != 0; }
  void SetTrapStatus(uint16_t EnableBit) { TrapRegister |= static_cast<uint16_t>(EnableBit << 8); }

  // RCBA region.
  uint32_t ReadRcba(uint32_t Offset, unsigned Width) const;
  void WriteRcba(uint32_t Offset, unsigned Width, uint32_t Value);
  uint32_t TrappedWriteData = 0; // RCBA + 0x1E18

  // PM/ACPI I/O region.
  bool ClaimsPmPort(uint16_t Port) const;
  uint8_t ReadPm(uint16_t Port) const;
  void WritePm(uint16_t Port, uint8_t Value);
  uint8_t IrqGeneration = 0; // PM + 0x70: 1 IRQ1, 2 IRQ12, 0 neither
  std::function<void(unsigned Irq, bool High)> DriveIrq;

  static constexpr uint16_t PmTimerOffset = 0x08;
  static constexpr uint64_t PmTimerHz = 3579545;
  static constexpr uint32_t PmTimerMask = 0xFFFFFF;
  std::function<uint64_t()> Microseconds; // the clock the PM timer counts
  uint32_t PmTimer() const;

private:
  ConfigBytes Other;
  // std::array, not a plain array: the snapshot's copy of the platform
  // then copies them as one block, not byte by byte.
  std::array<uint8_t, PmRegionSize> PmBytes{};
  std::array<uint8_t, RcbaSize> RcbaBytes{};
};

} // namespace vp
