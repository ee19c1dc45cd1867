// SPDX-License-Identifier: BSD-2-Clause-Patent
// The operating system's side of the EHCI controllers, hostile: between
// SMIs it changes USBLEGSUP, USBLEGCTLSTS (turning on any SMI source of a
// controller the firmware serves), USBSTS, the command register and BAR0
// of any controller, puts BAR0 where a hostile OS would (SMRAM, normal
// RAM, the first MiB, the PCI Express window, the chipset's registers,
// over another controller, the top of 32-bit space), claims and releases
// controllers at any time, and a controller may vanish (read all ones)
// and come back. A careless host-controller driver may have recorded any
// such base. The firmware starts and stops in between, devices send and
// plug, and the controllers' frame lists roll over and their async-advance
// doorbells ring.
#include <cstdio>
#include <iterator>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "HostileAddresses.h"

namespace fuzz {

namespace {

using vp::EhciController;

// The operations of the first model are decoded from a byte as Byte % 14.
// The ones added since take op bytes 0xEC-0xF2, which none of the
// regression inputs found before them uses as an op byte, so those play as
// they were found (the other corpus inputs that use them still replay
// clean).
constexpr unsigned FirstOps = 14;
constexpr unsigned AddedOpsFrom = 0xEC;
constexpr unsigned AddedOpBytes = 7;
constexpr unsigned AddedOps = 5;

// The firmware serves the controller's legacy-support SMIs now: its
// handlers are registered, and the controller is in use and legacy-managed.
bool FirmwareServes(FuzzPlatform &Platform, unsigned Index)
{
  const USB_SMM_CORE_PROTOCOL *Core = Platform.Usb().Hc().Core();
  return Core != nullptr && Platform.Vp().Smm.UsbCount() != 0 && Core->HcTable[Index].ControllerHandle != nullptr &&
         Core->ControllerDescriptors[Index].LegacyManaged == 1;
}

// A configuration write of the OS's. It may clear any SMI enable and
// acknowledge any status at any time, and turn any source on (USBLEGCTLSTS
// bits 0-5 and 13-15) while the firmware serves the controller: every
// source enabled then must be answered. It turns none on for a controller
// the firmware does not serve (given up, handed off; after a full stop no
// handler is registered at all, and a stop or hand-off switches every
// enable off): that SMI is one nobody serves, and the platform hangs by
// the OS's own doing, not the firmware's.
void OsConfigWrite(FuzzPlatform &Platform, EhciController &Hc, unsigned Register, unsigned Offset, unsigned Width,
                   uint32_t Value)
{
  if (Register == EhciController::UsbLegCtlStsRegister && !FirmwareServes(Platform, Hc.Index())) {
    Value &= ~(EhciController::LegCtlEnables >> (8 * Offset));
  }
  Platform.Note([&] {
    char Text[64];
    std::snprintf(Text, sizeof Text, "os writes hc%u cfg 0x%02x/%u = 0x%x", Hc.Index(), Register + Offset, Width, Value);
    return std::string(Text);
  });
  Platform.Vp().Pci.Write(Hc.PciAddress() + Register + Offset, Width, Value);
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
  // BAR0 goes wherever the value says: over another controller (two
  // devices then decode one block: a write reaches both, a read gives the
  // AND of both), over the chipset's registers, into the PCI Express
  // window, SMRAM or memory. The firmware must touch none of those.
  OsConfigWrite(Platform, Hc, Register, Offset, Width, Value);
}

// The SMI sources the OS wants on, as one write of USBLEGCTLSTS that
// acknowledges nothing.
void SetSmiEnables(FuzzPlatform &Platform, FuzzInput &In, EhciController &Hc)
{
  const uint32_t Usb = In.Byte() & EhciController::LegCtlUsbSmiEnables;
  const uint32_t Other = (In.Byte() & 0x7u) << 13; // ownership, command and BAR write
  OsConfigWrite(Platform, Hc, EhciController::UsbLegCtlStsRegister, 0, 4, Usb | Other);
}

// A host-controller driver that recorded the OS's BAR0 (or any base the OS
// chose) at a restart, as a careless one would: the core module reads the
// record's base and must check it as it checks BAR0.
void PlaceRecordedBase(FuzzPlatform &Platform, FuzzInput &In, unsigned Index)
{
  const USB_SMM_CORE_PROTOCOL *Core = Platform.Usb().Hc().Core();
  auto *Record = Core != nullptr ? static_cast<vp::HC_DRIVER_RECORD *>(Core->HcTable[Index].HcRecord) : nullptr;
  const uint32_t Base = In.Below(2) == 0 ? Platform.Usb().Controller(Index).Bar0()
                                         : PickRegisterBlock(In, Platform.Vp(), Platform.Usb(), Index);
  if (Record == nullptr) {
    return;
  }
  Platform.Note([&] {
    char Text[64];
    std::snprintf(Text, sizeof Text, "driver records hc%u base 0x%x", Index, Base);
    return std::string(Text);
  });
  Record->OperationalBase = Base;
}

// The OS writes where it takes its controller's registers to be: through
// BAR0 as it left it. A BAR0 in the PCI Express window or over the
// chipset's registers makes that a configuration or chipset write of the
// OS's own, which its configuration writes above already make: it writes
// neither there.
bool OsWritesAtBar0(FuzzPlatform &Platform, uint64_t Address)
{
  const uint64_t Window = vp::PciSpace::WindowBase;
  const uint64_t Rcba = Platform.Vp().Pch.Rcba();
  return !(Address >= Window && Address - Window < vp::PciSpace::WindowSize) &&
         !(Rcba != 0 && Address >= Rcba && Address - Rcba < vp::PchModel::RcbaSize);
}

void RingAsyncAdvanceDoorbell(FuzzPlatform &Platform, EhciController &Hc)
{
  const uint64_t UsbCmd = Hc.Bar0() + EhciController::UsbCmdRegister;
  if (Hc.Decodes(UsbCmd)) {
    Platform.Vp().MmioWrite(UsbCmd, 4, Hc.UsbCmd() | EhciController::CmdAsyncAdvanceDoorbell);
  }
}

unsigned DecodeOp(FuzzInput &In)
{
  const unsigned Byte = In.Byte();
  if (Byte >= AddedOpsFrom && Byte < AddedOpsFrom + AddedOpBytes) {
    return FirstOps + (Byte - AddedOpsFrom) % AddedOps;
  }
  return Byte % FirstOps;
}

void Step(FuzzPlatform &Platform, FuzzInput &In)
{
  vp::UsbWorld &World = Platform.Usb();
  const unsigned Index = In.Below(World.ControllerCount());
  EhciController &Hc = World.Controller(Index);
  const unsigned Op = DecodeOp(In);
  static constexpr const char *Names[] = {
    "cfg", "cfg", "cfg", "usbsts write", "transfer done", "host system error", "os claim", "os release",
    "presence toggled", "control", "keys", "plug", "drain", "wait",
    "bar0 placed", "smi enables", "record placed", "frame list rollover", "async advance doorbell"};
  static_assert(std::size(Names) == FirstOps + AddedOps);
  if (Op > 2) {
    Platform.Note([&] { return "hc" + std::to_string(Index) + " " + Names[Op]; });
  }
  switch (Op) {
    case 0:
    case 1:
    case 2: WriteConfig(Platform, In, Hc); break;
    case 3: {
      const uint64_t UsbSts = Hc.Bar0() + EhciController::UsbStsRegister;
      const uint8_t Value = In.Byte();
      if (OsWritesAtBar0(Platform, UsbSts)) {
        Platform.Vp().MmioWrite(UsbSts, 4, Value); // write-1-to-clear, as the OS may
      }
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
    case 13: Platform.Host().Wait(1 + In.Byte() * 100u); break;
    case 14: OsConfigWrite(Platform, Hc, EhciController::Bar0Register, 0, 4, PickRegisterBlock(In, Platform.Vp(), World, Index)); break;
    case 15: SetSmiEnables(Platform, In, Hc); break;
    case 16: PlaceRecordedBase(Platform, In, Index); break;
    case 17: Hc.FrameListRollover(); break;
    default: RingAsyncAdvanceDoorbell(Platform, Hc); break;
  }
}

} // namespace

void PlayEhci(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found)
{
  FuzzInput In(Data, Size);
  Platform.SnapshotsRam = true; // BAR0 and recorded bases may lie in normal RAM
  Platform.BeginRunning();
  PlaySteps(Platform, In, Found, [&] { Step(Platform, In); });
}

} // namespace fuzz
