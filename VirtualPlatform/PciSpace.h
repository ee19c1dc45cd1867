// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCI Express configuration window: functions found by their window
// offset (bus << 20 | device << 15 | function << 12).
#pragma once

#include <cstdint>
#include <map>

namespace vp {

class PciFunction {
public:
  virtual ~PciFunction() = default;
  virtual uint32_t ReadConfig(unsigned Register, unsigned Width) = 0;
  virtual void WriteConfig(unsigned Register, unsigned Width, uint32_t Value) = 0;
};

// Plain configuration bytes: what a function without side effects needs.
class ConfigBytes {
public:
  uint32_t Read(unsigned Register, unsigned Width) const;
  void Write(unsigned Register, unsigned Width, uint32_t Value);
  uint8_t Bytes[4096] = {};
};

class PciSpace {
public:
  static constexpr uint64_t WindowBase = 0x80000000ULL;
  static constexpr uint64_t WindowSize = 0x10000000ULL;

  void Attach(uint64_t FunctionAddress, PciFunction *Function) { Functions[FunctionAddress & ~0xFFFULL] = Function; }
  void Detach(uint64_t FunctionAddress) { Functions.erase(FunctionAddress & ~0xFFFULL); }
  uint32_t Read(uint64_t Address, unsigned Width);
  void Write(uint64_t Address, unsigned Width, uint32_t Value);

private:
  std::map<uint64_t, PciFunction *> Functions;
};

} // namespace vp
