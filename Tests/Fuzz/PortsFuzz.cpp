// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hostile input at the trapped ports: a byte stream decoded into the legacy
// host's reads and writes of 0x60 and 0x64 (any value, any order),
// interleaved with key and mouse reports, time for typematic repeat, and
// the host's interrupt service, on a running platform with a keyboard and
// a mouse.
#include "FuzzInput.h"
#include "FuzzTargets.h"

namespace fuzz {

namespace {

constexpr unsigned MaxKeys = 8;                // more than the six slots: rollover
constexpr uint64_t WaitStepMicroseconds = 250; // up to 64 ms at a time: a few reach a typematic delay (250 ms at least)

void Step(FuzzPlatform &Platform, FuzzInput &In)
{
  vp::LegacyHost &Host = Platform.Host();
  switch (In.Below(10)) {
    case 0: Host.Out(0x64, In.Byte()); break;
    case 1: Host.Out(0x60, In.Byte()); break;
    case 2: Host.In(0x60); break;
    case 3: Host.In(0x64); break;
    // Reports wait in the device until its next poll: time passing delivers them.
    case 4: {
      const uint8_t Modifiers = In.Byte();
      static_cast<vp::HidKeyboard &>(Platform.Usb().Device("k")).SetKeys(Modifiers, In.Bytes(In.Below(MaxKeys + 1)));
      break;
    }
    case 5: {
      const auto Dx = static_cast<int8_t>(In.Byte());
      const auto Dy = static_cast<int8_t>(In.Byte());
      static_cast<vp::HidMouse &>(Platform.Usb().Device("m")).Move(Dx, Dy, In.Byte() & 0x07);
      break;
    }
    case 6: Host.Wait(WaitStepMicroseconds * (1 + In.Byte())); break;
    case 7: Host.SetIrqService(!Host.IrqService()); break;
    case 8: Host.SetInService(In.Below(2) == 0 ? 1 : 12, In.Below(2) == 0); break;
    default: Host.Drain(); break;
  }
}

} // namespace

void PlayPorts(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found)
{
  FuzzInput In(Data, Size);
  Platform.BeginRunning();
  PlaySteps(Platform, In, Found, [&] { Step(Platform, In); });
}

} // namespace fuzz
