// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Usb/EhciController.h"

#include "AccessWidth.h"

namespace vp {

namespace {

// Models the controller's registers and the hardware events that change them. An access is reduced
// to an aligned dword plus a mask of the byte lanes it covers, and each register then merges the
// data through its own writable bits, so narrow writes leave their neighbours alone. Transfers,
// faults and port changes set bits in Sts, which the legacy-support register mirrors and
// SmiAsserted compares with the enables. Code that may change that answer ends in Notify, which
// reports no level: the listener has to ask SmiAsserted itself.
constexpr uint16_t EhciVendorId = 0x8086;         // the PCI vendor ID the controllers report
constexpr uint32_t SerialBusUsbEhci = 0x0C032000; // class code, revision 0
constexpr uint16_t CommandWritable = 0x0546;      // memory, bus master, parity, SERR, INTx disable
constexpr uint32_t Bar0Writable = 0xFFFFFC00;     // 1 KiB, 32-bit memory
constexpr uint32_t PortWritable = 0x007FE1C0;     // suspend, resume, reset, power, owner, indicators, test, wake
// These bits are absent from PortWritable, so a written 1 can clear them but is never stored.
constexpr uint32_t PortWriteOneToClear = 0x0000002A;

// The bytes of the aligned dword that an access of Width at Register covers.
uint32_t LaneMask(unsigned Register, unsigned Width)
{
  const uint32_t Mask = AllOnes(Width);
  return Mask << (8 * (Register & 3));
}

uint32_t Lane(uint32_t Dword, unsigned Register, unsigned Width)
{
  return (Dword & LaneMask(Register, Width)) >> (8 * (Register & 3));
}

uint32_t Merge(uint32_t Old, uint32_t Data, uint32_t Writable)
{
  return (Old & ~Writable) | (Data & Writable);
}

} // namespace

// Bar0Value is initialised from PlatformBar0, which works because the class declares PlatformBar0
// first. The mask drops the low ten bits, so 0xD0000123 becomes 0xD0000000.
EhciController::EhciController(unsigned Index, uint64_t PciAddress, uint16_t DeviceId, uint32_t Bar0)
  : ControllerIndex(Index), FunctionAddress(PciAddress), DeviceIdValue(DeviceId), PlatformBar0(Bar0 & Bar0Writable),
    CommandValue(CommandMemorySpace | CommandBusMaster), Bar0Value(PlatformBar0)
{
  Other.Write(0x60, 1, 0x20); // SBRN: USB 2.0
  Other.Write(0x61, 1, 0x20); // FLADJ default
  ResetOperational();
}

// A controller that comes back has been through a reset: configuration at
// its reset values (memory space and bus mastering off, BAR0 unassigned:
// the platform firmware's assignment is not the hardware's to restore, and
// the OS may have given that range to another device meanwhile), legacy
// support cleared, operational registers at their defaults; the devices in
// its ports are still there.
void EhciController::SetPresent(bool Present)
{
  // Only the step from gone to present resets. Repeating the present state merely notifies, and
  // removal leaves the registers as they are while Gone hides them.
  if (Present && Gone) {
    CommandValue = 0;
    Bar0Value = 0;
    LegSup = 0;
    LegCtlEnableBits = 0;
    LegCtlStatus = 0;
    Gone = false;
    ResetOperational();
    return;
  }
  Gone = !Present;
  Notify();
}

uint32_t EhciController::ReadConfig(unsigned Register, unsigned Width)
{
  if (Gone) {
    return AllOnes(Width);
  }
  const unsigned Dword = Register & ~3u;
  uint32_t Value;
  switch (Dword) {
    case 0x00: Value = static_cast<uint32_t>(DeviceIdValue) << 16 | EhciVendorId; break;
    case CommandRegister: Value = 0x02900000u | CommandValue; break;
    case 0x08: Value = SerialBusUsbEhci; break;
    case Bar0Register: Value = Bar0Value; break;
    case UsbLegSupRegister: Value = UsbLegSup(); break;
    case UsbLegCtlStsRegister: Value = UsbLegCtlSts(); break;
    default: Value = Other.Read(Dword, 4); break;
  }
  return Lane(Value, Register, Width);
}

void EhciController::WriteConfig(unsigned Register, unsigned Width, uint32_t Value)
{
  if (Gone) {
    return;
  }
  const uint32_t Lanes = LaneMask(Register, Width);
  // The value moves to its byte lane: writing 0x20 to the byte at 0x61 passes Data 0x2000 with
  // Lanes 0xFF00.
  WriteConfigDword(Register & ~3u, (Value << (8 * (Register & 3))) & Lanes, Lanes);
}

void EhciController::WriteConfigDword(unsigned Register, uint32_t Data, uint32_t Lanes)
{
  switch (Register) {
    case 0x00:
    case 0x08:
      return; // identification is read-only
    case CommandRegister:
      CommandValue = static_cast<uint16_t>(Merge(CommandValue, Data, Lanes & CommandWritable));
      // Any write of the command register's bytes (not of the status
      // register beside it) counts, changed or not.
      NoteConfigWrite((Lanes & 0xFFFF) != 0 ? LegCtlCommandChange : 0, LegCtlCommandEnable);
      return;
    case Bar0Register:
      Bar0Value = Merge(Bar0Value, Data, Lanes & Bar0Writable);
      NoteConfigWrite(LegCtlBarChange, LegCtlBarEnable);
      return;
    case UsbLegSupRegister: {
      const uint32_t Next = Merge(LegSup, Data, Lanes & (LegSupBiosOwned | LegSupOsOwned));
      if (((Next ^ LegSup) & LegSupOsOwned) != 0 && (LegCtlEnableBits & LegCtlOwnershipEnable) != 0) {
        LegCtlStatus |= LegCtlOwnershipChange;
      }
      LegSup = Next;
      Notify();
      return;
    }
    case UsbLegCtlStsRegister:
      LegCtlEnableBits = Merge(LegCtlEnableBits, Data, Lanes & LegCtlEnables);
      LegCtlStatus &= ~(Data & LegCtlStatusBits);
      Notify();
      return;
    default:
      for (unsigned Byte = 0; Byte < 4; ++Byte) {
        if ((Lanes >> (8 * Byte) & 0xFF) != 0) {
          Other.Write(Register + Byte, 1, Data >> (8 * Byte));
        }
      }
      return;
  }
}

bool EhciController::Decodes(uint64_t Address) const
{
  // The lower bound is tested before the subtraction, which would otherwise wrap for addresses
  // below BAR0. A zero BAR0 counts as unassigned.
  return !Gone && (CommandValue & CommandMemorySpace) != 0 && Bar0Value != 0 && Address >= Bar0Value &&
         Address - Bar0Value < MmioSize;
}

uint32_t EhciController::ReadMmio(uint64_t Address, unsigned Width)
{
  // The address must have passed Decodes, or the offset is meaningless.
  const auto Offset = static_cast<unsigned>(Address - Bar0Value);
  return Lane(ReadOperational(Offset & ~3u), Offset, Width);
}

void EhciController::WriteMmio(uint64_t Address, unsigned Width, uint32_t Value)
{
  const auto Offset = static_cast<unsigned>(Address - Bar0Value);
  const uint32_t Lanes = LaneMask(Offset, Width);
  WriteOperational(Offset & ~3u, (Value << (8 * (Offset & 3))) & Lanes, Lanes);
}

// The legacy-support status of a configuration write: set only while its
// enable is, as the hardware latches it.
void EhciController::NoteConfigWrite(uint32_t Status, uint32_t Enable)
{
  if (Status != 0 && (LegCtlEnableBits & Enable) != 0) {
    LegCtlStatus |= Status;
    Notify();
  }
}

uint32_t EhciController::ReadOperational(unsigned Offset) const
{
  if (Offset >= PortScRegister && Offset < PortScRegister + 4 * PortCount) {
    return Ports[(Offset - PortScRegister) / 4];
  }
  switch (Offset) {
    case UsbCmdRegister: return Cmd;
    case UsbStsRegister: return UsbSts();
    case UsbIntrRegister: return Intr;
    case ConfigFlagRegister: return ConfigFlag;
    // Offsets 0x0C to 0x18 map to Plain[0] to Plain[3], so 0x14 is Plain[2]; other unhandled
    // offsets read as 0.
    default: return Offset >= 0x0C && Offset <= 0x18 ? Plain[(Offset - 0x0C) / 4] : 0;
  }
}

void EhciController::WriteOperational(unsigned Offset, uint32_t Data, uint32_t Lanes)
{
  if (Offset >= PortScRegister && Offset < PortScRegister + 4 * PortCount) {
    WritePort((Offset - PortScRegister) / 4, Data, Lanes);
    return;
  }
  switch (Offset) {
    case UsbCmdRegister:
      if ((Data & CmdReset) != 0) {
        ResetOperational(); // the reset bit clears itself at once
        return;
      }
      Cmd = Merge(Cmd, Data, Lanes) & ~CmdAsyncAdvanceDoorbell;
      // The schedule has no cached queue heads to let go of: the doorbell
      // is answered at once.
      if ((Data & CmdAsyncAdvanceDoorbell) != 0) {
        Sts |= StsAsyncAdvance;
        Notify();
      }
      return;
    case UsbStsRegister:
      Sts &= ~(Data & StsSources);
      Notify();
      return;
    case UsbIntrRegister: Intr = Merge(Intr, Data, Lanes & StsSources); return;
    case ConfigFlagRegister: ConfigFlag = Merge(ConfigFlag, Data, Lanes & 1); return;
    default:
      if (Offset >= 0x0C && Offset <= 0x18) {
        Plain[(Offset - 0x0C) / 4] = Merge(Plain[(Offset - 0x0C) / 4], Data, Lanes);
      }
      return;
  }
}

void EhciController::WritePort(unsigned Port, uint32_t Data, uint32_t Lanes)
{
  uint32_t Value = Ports[Port];
  const bool WasResetting = (Value & PortResetBit) != 0;
  Value &= ~(Data & PortWriteOneToClear);
  if ((Lanes & PortEnabled) != 0 && (Data & PortEnabled) == 0) {
    Value &= ~PortEnabled; // software may disable a port, never enable it
  }
  Value = Merge(Value, Data, Lanes & PortWritable);
  // This must follow the disable step, since the write that ends a reset usually has the enable
  // bit clear. From 0x1001, writing 0x0100 gives 0x1101, and then writing 0 gives 0x1005:
  // connected and enabled.
  if (WasResetting && (Value & PortResetBit) == 0 && (Value & PortConnect) != 0) {
    Value |= PortEnabled; // a reset that ends with a device attached enables the port
  }
  Ports[Port] = Value;
}

void EhciController::ResetOperational()
{
  Cmd = 0x00080000; // interrupt threshold 8 micro-frames, halted
  Sts = 0;
  Intr = 0;
  ConfigFlag = 0;
  Plain = {};
  for (uint32_t &Port : Ports) {
    // Enable and change bits are lost but the connection stays, so an attached device needs a new
    // port reset before its port is enabled.
    Port = (Port & PortConnect) | PortPower;
  }
  Notify();
}

// Each of bits 29-31 asserts the SMI while it is set and enabled (its
// enable is bits 13-15, 16 below it).
bool EhciController::SmiAsserted() const
{
  return !Gone && ((Sts & LegCtlEnableBits & LegCtlUsbSmiEnables) != 0 ||
                   (LegCtlStatus & (LegCtlEnableBits << 16) & LegCtlStatusBits) != 0);
}

void EhciController::TransferDone(bool Error)
{
  Sts |= StsInterrupt | (Error ? StsError : 0);
  Notify();
}

void EhciController::HostSystemError()
{
  Sts |= StsHostSystemError;
  Notify();
}

void EhciController::FrameListRollover()
{
  Sts |= StsFrameListRollover;
  Notify();
}

void EhciController::Plug(unsigned Port, UsbDevice *Device)
{
  // The checked access throws for a bad port before anything changes. The device is only pointed
  // to, not owned, and its port stays disabled until software resets it.
  Devices.at(Port) = Device;
  Ports[Port] |= PortConnect | PortConnectChange;
  Sts |= StsPortChange;
  Notify();
}

void EhciController::Unplug(unsigned Port)
{
  // Read before the bit is cleared, because the enable-change bit is set only if the port was
  // enabled: 0x1005 becomes 0x100A.
  const bool WasEnabled = (Ports.at(Port) & PortEnabled) != 0;
  Devices[Port] = nullptr;
  Ports[Port] = (Ports[Port] & ~(PortConnect | PortEnabled)) | PortConnectChange | (WasEnabled ? PortEnableChange : 0);
  Sts |= StsPortChange;
  Notify();
}

std::optional<unsigned> EhciController::FreePort() const
{
  for (unsigned Port = 0; Port < PortCount; ++Port) {
    if (Devices[Port] == nullptr) {
      return Port;
    }
  }
  return std::nullopt;
}

void EhciController::Notify()
{
  if (SmiChanged) {
    SmiChanged();
  }
}

} // namespace vp
