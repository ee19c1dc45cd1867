// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform put back to the state it was built in, part by part, without
// rebuilding it: a fuzz run resets before every input, so what costs here
// costs per input. Parts that hold nothing but registers are built anew in
// place (their addresses stay, so whoever points at them still does).
#include <memory>

#include "Image/FirmwareImage.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

template <typename Part> void Renew(Part &Object)
{
  std::destroy_at(&Object);
  std::construct_at(&Object);
}

} // namespace

void VirtualPlatform::ResetPlatform()
{
  // The SMM core first: its pool goes, and with it whatever the module
  // still held; then the services it offers every driver before the module.
  const uint64_t SmiLimit = Smm.SmiLimit; // the simulator's setting, not the platform's
  Renew(Smm);
  Smm.SmiLimit = SmiLimit;
  if (Firmware) {
    Firmware->ResetPool();
    Smm.UseSmram(&Firmware->Pool());
  }
  Smst = {};
  Smm.FillSystemTable(Smst);
  Cpus.Resize(BuiltCpuCount);
  Cpus.FailedAccesses = 0;
  Cpus.NoIoRecord = false;
  Smst.NumberOfCpus = BuiltCpuCount;
  InstallSmmServiceProtocols();

  Renew(Time);
  Renew(Boot);
  Renew(Policy);
  Renew(Setup);
  Renew(SwService);

  Renew(Pics);
  // The PCH keeps its wiring to the platform: the IRQ lines and the clock.
  std::function<void(unsigned, bool)> DriveIrq = std::move(Pch.DriveIrq);
  std::function<uint64_t()> Microseconds = std::move(Pch.Microseconds);
  Renew(Pch);
  Pch.DriveIrq = std::move(DriveIrq);
  Pch.Microseconds = std::move(Microseconds);
  DrivenLines = 0;
  Renew(PortA);
  Renew(Reset);
  Renew(Serial);
  OtherPorts.clear();

  if (LowDirtyStart < LowDirtyEnd) {
    std::fill(LowMemory.begin() + static_cast<std::ptrdiff_t>(LowDirtyStart),
              LowMemory.begin() + static_cast<std::ptrdiff_t>(LowDirtyEnd), uint8_t{0});
  }
  LowDirtyStart = LowMemorySize;
  LowDirtyEnd = 0;
  NormalRam.Clear();
  Strays.clear();

  HostCpu = 0;
  KbcTrapSmi = [this] { RaiseKbcTrapSmi(); };
  HcSmi = nullptr;
  ResetModuleState();
}

} // namespace vp
