// SPDX-License-Identifier: BSD-2-Clause-Patent
// The EHCI controllers' legacy-support SMI as the processors see it: it is
// raised (through VirtualPlatform::HcSmi) while any controller asserts it,
// again after every return from SMM, as a level-triggered source is. A
// source that re-fires StormRepeats times with its registers unchanged is
// an SMI storm (a platform hung in SMM on real hardware): it is reported
// and the line fires no more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TraceEvent.h"

namespace vp {

class EhciController;
class VirtualPlatform;

class HcSmiLine {
public:
  static constexpr unsigned StormRepeats = 64;
  static constexpr unsigned FiresPerCheck = 4096; // even with progress, more is a storm

  HcSmiLine(VirtualPlatform &Platform, std::vector<EhciController *> Sources);
  ~HcSmiLine();
  HcSmiLine(const HcSmiLine &) = delete;
  HcSmiLine &operator=(const HcSmiLine &) = delete;

  // A source may have changed. Outside SMM the SMI is taken at once, as
  // often as it stays asserted; inside SMM it waits for the return.
  void Check();

  bool Stormed() const { return !Storm.empty(); }
  const std::string &StormSource() const { return Storm; } // e.g. "hc0 usblegctlsts=0x20002000"
  uint64_t Fired() const { return FireCount; }

  struct Saved {
    bool Firing;
    std::string Storm;
    uint64_t FireCount;
  };
  Saved Save() const { return {Firing, Storm, FireCount}; }
  void Restore(const Saved &Copy)
  {
    Firing = Copy.Firing;
    Storm = Copy.Storm;
    FireCount = Copy.FireCount;
  }

private:
  bool Asserted() const;
  std::vector<uint32_t> Signature() const;
  std::string Describe() const;
  TraceEvent Event(TraceWhat What) const; // names the controller whose SMI is asserted

  VirtualPlatform &Vp;
  std::vector<EhciController *> Controllers;
  bool Firing = false;
  std::string Storm;
  uint64_t FireCount = 0;
};

} // namespace vp
