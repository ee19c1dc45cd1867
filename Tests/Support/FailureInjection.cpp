// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FailureInjection.h"

namespace fuzz {

namespace {

// Needs a platform that Begin has already built: the UsbRequest case goes through Usb(), whose
// world Begin replaces, so a failure armed on the old world would be lost.
void Arm(FuzzPlatform &Platform, FailingCall Kind, unsigned N)
{
  vp::VirtualPlatform &Vp = Platform.Vp();
  switch (Kind) {
    case FailingCall::PoolAllocation: Vp.Smm.FailOnlyAllocation = static_cast<int>(N); break;
    case FailingCall::UsbRequest: Platform.Usb().Bus().FailOnlyRequest = static_cast<int>(N); break;
    case FailingCall::SmmLookup: Vp.Smm.FailOnlyLookup = static_cast<int>(N); break;
    case FailingCall::BootLookup: Vp.Boot.FailOnlyLookup = static_cast<int>(N); break;
  }
}

// Reads the counter that belongs to the kind Arm set, so the two switches must pair the same kinds
// with the same objects.
unsigned Calls(FuzzPlatform &Platform, FailingCall Kind)
{
  vp::VirtualPlatform &Vp = Platform.Vp();
  switch (Kind) {
    case FailingCall::PoolAllocation: return Vp.Smm.AllocationRequests;
    case FailingCall::UsbRequest: return Platform.Usb().Bus().Requests;
    case FailingCall::SmmLookup: return Vp.Smm.LookupRequests;
    default: return Vp.Boot.LookupRequests;
  }
}

// Connect, use, disconnect, stop, start, hand off, start again.
void Lifecycle(FuzzPlatform &Platform, Findings &Found)
{
  vp::UsbWorld &World = Platform.Usb();
  // Runs after each stage rather than once at the end, so a broken invariant shows at the stage
  // that broke it.
  const auto Step = [&] { CheckStep(Platform, Found); };
  World.AttachKeyboard("k", 0);
  World.AttachMouse("m", 1);
  World.AttachDevice("disk", 8, 6, 0x50, 0, 0);
  Platform.Control(1);
  Step();
  World.Keys("k", 0, {0x04});
  World.Keys("k", 0, {});
  World.Mouse("m", 3, -2, 1);
  Platform.Host().Drain();
  Step();
  World.Detach("m");
  // The new mouse goes on the controller the old one left, so this is the reconnect after a
  // disconnect.
  World.AttachMouse("m2", 1);
  Step();
  Platform.Control(2);
  Step();
  Platform.Control(1);
  Step();
  World.OsClaim(0);
  Step();
  World.OsRelease(0);
  // No check stands between the release, this start and the key press; the last step covers all
  // three.
  Platform.Control(1);
  World.Keys("k", 0, {0x05});
  Platform.Host().Drain();
  Step();
}

} // namespace

const char *FailingCallName(FailingCall Kind)
{
  switch (Kind) {
    case FailingCall::PoolAllocation: return "pool allocation";
    case FailingCall::UsbRequest: return "USB request";
    case FailingCall::SmmLookup: return "SMM protocol lookup";
    default: return "boot-services protocol lookup";
  }
}

InjectedRun RunWithFailure(FuzzPlatform &Platform, FailingCall Kind, unsigned N)
{
  InjectedRun Run = {false, {}};
  // Boot-services lookups happen in the entry point: armed before it runs.
  Platform.Begin([&](vp::VirtualPlatform &Vp) {
    if (Kind == FailingCall::BootLookup) {
      Vp.Boot.FailOnlyLookup = static_cast<int>(N);
    }
  });
  if (Kind != FailingCall::BootLookup) {
    Arm(Platform, Kind, N);
  }
  Lifecycle(Platform, Run.Found);
  Run.Failed = Calls(Platform, Kind) > N;
  // A failing platform call is handled, never an assertion.
  CheckEnd(Platform, Run.Found);
  return Run;
}

} // namespace fuzz
