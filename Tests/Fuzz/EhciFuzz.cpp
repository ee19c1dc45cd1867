// SPDX-License-Identifier: BSD-2-Clause-Patent
// The operating system's side of the EHCI controllers, hostile: between
// SMIs it changes USBLEGSUP, USBLEGCTLSTS (all but turning SMIs on),
// USBSTS, the command register and BAR0 of any controller, claims and releases controllers at any time, and
// a controller may vanish (read all ones) and come back; the firmware
// starts and stops in between, devices send and plug.
#include <cstdio>

#include "FuzzInput.h"
#include "FuzzTargets.h"

namespace fuzz {

namespace {

using vp::EhciController;

// BAR0 as the write would leave it lies over another controller's
// registers, the PCH's chipset registers (RCBA) or in the PCI Express
// window.
bool Misplaces(FuzzPlatform &Platform, const EhciController &Hc, unsigned Offset, unsigned Width, uint32_t Value)
{
  const uint32_t Lanes = (Width >= 4 ? 0xFFFFFFFFu : (1u << (8 * Width)) - 1) << (8 * Offset);
  const uint32_t Bar0 = ((Hc.Bar0() & ~Lanes) | ((Value << (8 * Offset)) & Lanes)) & ~(EhciController::MmioSize - 1);
  if (Bar0 >= vp::PciSpace::WindowBase && Bar0 < vp::PciSpace::WindowBase + vp::PciSpace::WindowSize) {
    return true;
  }
  const uint32_t Rcba = Platform.Vp().Pch.Rcba();
  if (Rcba != 0 && Bar0 < Rcba + vp::PchModel::RcbaSize && Rcba < Bar0 + EhciController::MmioSize) {
    return true;
  }
  for (unsigned Index = 0; Index < Platform.Usb().ControllerCount(); ++Index) {
    const EhciController &Other = Platform.Usb().Controller(Index);
    if (&Other != &Hc && Bar0 != 0 && Other.Bar0Overlaps(Bar0)) {
      return true;
    }
  }
  return false;
}

void WriteConfig(FuzzPlatform &Platform, FuzzInput &In, EhciController &Hc)
{
  // clang-format off
  static constexpr unsigned Registers[] = {
    EhciController::CommandRegister, EhciController::Bar0Register, EhciController::UsbLegSupRegister,
    EhciController::UsbLegCtlStsRegister,
  };
  // clang-format on
  const unsigned Register = Registers[In.Below(4)];
  unsigned Offset = 0;
  unsigned Width = 4;
  uint32_t Value = 0;
  switch (In.Below(3)) {
    case 0:
      Offset = In.Below(4);
      Width = 1;
      Value = In.Byte();
      break;
    case 1:
      Offset = 2 * In.Below(2);
      Width = 2;
      Value = In.Word();
      break;
    default: Value = In.Dword(); break;
  }
  // The OS may clear the SMI enables and acknowledge any status, but it
  // does not turn SMIs on: an SMI the OS enables on a controller the
  // firmware has given up is one nobody serves (after a full stop no
  // handler is registered at all), and the platform hangs by the OS's own
  // doing, not the firmware's.
  if (Register == EhciController::UsbLegCtlStsRegister) {
    Value &= ~(EhciController::LegCtlEnables >> (8 * Offset));
  }
  // Nor does it give two devices the same registers (where both decode an
  // address neither answers alone: another controller, or the PCH's own
  // chipset registers), or put BAR0 into the PCI Express window, whose
  // place the module cannot know (it reads only status bits there to see
  // that the controller does not answer; they may match).
  if (Register == EhciController::Bar0Register && Misplaces(Platform, Hc, Offset, Width, Value)) {
    return;
  }
  Platform.Note([&] {
    char Text[64];
    std::snprintf(Text, sizeof Text, "os writes hc%u cfg 0x%02x/%u = 0x%x", Hc.Index(), Register + Offset, Width, Value);
    return std::string(Text);
  });
  Platform.Vp().Pci.Write(Hc.PciAddress() + Register + Offset, Width, Value);
}

void Step(FuzzPlatform &Platform, FuzzInput &In)
{
  vp::UsbWorld &World = Platform.Usb();
  const unsigned Index = In.Below(World.ControllerCount());
  EhciController &Hc = World.Controller(Index);
  const unsigned Op = In.Below(14);
  static constexpr const char *Names[] = {"cfg", "cfg", "cfg", "usbsts write", "transfer done", "host system error",
                                          "os claim", "os release", "presence toggled", "control", "keys", "plug",
                                          "drain", "wait"};
  if (Op > 2) {
    Platform.Note([&] { return "hc" + std::to_string(Index) + " " + Names[Op]; });
  }
  switch (Op) {
    case 0:
    case 1:
    case 2: WriteConfig(Platform, In, Hc); break;
    case 3: {
      const uint64_t UsbSts = Hc.Bar0() + EhciController::UsbStsRegister;
      Platform.Vp().MmioWrite(UsbSts, 4, In.Byte()); // write-1-to-clear, as the OS may
      break;
    }
    case 4: Hc.TransferDone(In.Below(2) == 0); break;
    case 5: Hc.HostSystemError(); break;
    case 6: World.OsClaim(Index); break;
    case 7: World.OsRelease(Index); break;
    case 8: Hc.SetPresent(!Hc.Present()); break;
    case 9: Platform.Control(In.Below(2) == 0 ? 1 : 2); break;
    case 10: World.Keys("k", 0, In.Bytes(In.Below(3))); break;
    case 11:
      if (World.Attached("k")) {
        World.Detach("k");
      } else if (World.Controller(Index).FreePort()) {
        World.AttachKeyboard("k", Index);
      }
      break;
    case 12: Platform.Host().Drain(); break;
    default: Platform.Host().Wait(1 + In.Byte() * 100u); break;
  }
}

} // namespace

void PlayEhci(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found)
{
  FuzzInput In(Data, Size);
  Platform.BeginRunning();
  PlaySteps(Platform, In, Found, [&] { Step(Platform, In); });
}

} // namespace fuzz
