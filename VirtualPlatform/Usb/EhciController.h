// SPDX-License-Identifier: BSD-2-Clause-Patent
// An EHCI host controller as firmware and an operating system see it: PCI
// configuration (command register, BAR0, the legacy-support capability
// USBLEGSUP/USBLEGCTLSTS at 0x68/0x6C), the operational registers decoded
// at BAR0 while memory space is enabled, and root ports into which virtual
// devices are plugged. It asserts its legacy-support SMI while an enabled
// source is pending; SmiChanged tells the platform to look again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "MmioDevice.h"
#include "PciSpace.h"

namespace vp {

class UsbDevice;

class EhciController : public PciFunction, public MmioDevice {
public:
  static constexpr unsigned PortCount = 8;
  static constexpr uint32_t MmioSize = 0x400;

  // PCI configuration registers.
  static constexpr unsigned CommandRegister = 0x04;
  static constexpr unsigned Bar0Register = 0x10;
  static constexpr unsigned UsbLegSupRegister = 0x68;
  static constexpr unsigned UsbLegCtlStsRegister = 0x6C;

  // Operational registers, at BAR0 itself on this platform.
  static constexpr unsigned UsbCmdRegister = 0x00;
  static constexpr unsigned UsbStsRegister = 0x04;
  static constexpr unsigned UsbIntrRegister = 0x08;
  static constexpr unsigned ConfigFlagRegister = 0x40;
  static constexpr unsigned PortScRegister = 0x44; // + 4 per port

  static constexpr uint16_t CommandMemorySpace = 0x0002;
  static constexpr uint16_t CommandBusMaster = 0x0004;
  static constexpr uint32_t LegSupBiosOwned = 1u << 16;       // HC BIOS Owned Semaphore
  static constexpr uint32_t LegSupOsOwned = 1u << 24;         // HC OS Owned Semaphore
  static constexpr uint32_t LegCtlUsbSmiEnables = 0x0000003F; // SMI on USBSTS bits 0-5
  static constexpr uint32_t LegCtlOwnershipEnable = 1u << 13; // SMI on OS Ownership Enable
  static constexpr uint32_t LegCtlCommandEnable = 1u << 14;   // SMI on PCI Command Enable
  static constexpr uint32_t LegCtlBarEnable = 1u << 15;       // SMI on BAR Enable
  static constexpr uint32_t LegCtlEnables = 0x0000E03F;       // every enable bit (13-15 and 0-5)
  static constexpr uint32_t LegCtlOwnershipChange = 1u << 29; // SMI on OS Ownership Change, write 1 to clear
  static constexpr uint32_t LegCtlCommandChange = 1u << 30;   // SMI on PCI Command: the command register was written
  static constexpr uint32_t LegCtlBarChange = 1u << 31;       // SMI on BAR: BAR0 was written
  static constexpr uint32_t LegCtlStatusBits = 0xE0000000;    // bits 29-31, write 1 to clear
  static constexpr uint32_t StsInterrupt = 0x01;              // USBINT: a transfer completed
  static constexpr uint32_t StsError = 0x02;                  // USBERRINT: a transfer completed with an error
  static constexpr uint32_t StsPortChange = 0x04;             // Port Change Detect
  static constexpr uint32_t StsFrameListRollover = 0x08;      // FRINDEX wrapped past the frame list's end
  static constexpr uint32_t StsHostSystemError = 0x10;
  static constexpr uint32_t StsAsyncAdvance = 0x20; // Interrupt on Async Advance: the doorbell was answered
  static constexpr uint32_t StsSources = 0x3F;      // bits 0-5, write 1 to clear
  static constexpr uint32_t StsHalted = 0x1000;     // HCHalted: Run/Stop is clear
  static constexpr uint32_t CmdRun = 0x01;
  static constexpr uint32_t CmdReset = 0x02;
  static constexpr uint32_t CmdAsyncAdvanceDoorbell = 0x40; // answered at once: reads back 0, sets StsAsyncAdvance
  static constexpr uint32_t PortConnect = 0x0001;           // Current Connect Status
  static constexpr uint32_t PortConnectChange = 0x0002;     // write 1 to clear
  static constexpr uint32_t PortEnabled = 0x0004;           // cleared by writing 0; set by a completed port reset
  static constexpr uint32_t PortEnableChange = 0x0008;      // write 1 to clear
  static constexpr uint32_t PortResetBit = 0x0100;
  static constexpr uint32_t PortPower = 0x1000;

  // Bar0 is the address the platform firmware assigned at boot; memory
  // space and bus mastering are enabled as it left them.
  EhciController(unsigned Index, uint64_t PciAddress, uint16_t DeviceId, uint32_t Bar0);

  unsigned Index() const { return ControllerIndex; }
  uint32_t AssignedBar0() const { return PlatformBar0; }
  // BAR0 is assigned and its register block overlaps the one at Base.
  bool Bar0Overlaps(uint32_t Base) const
  {
    return Bar0Value != 0 && Bar0Value < Base + MmioSize && Base < Bar0Value + MmioSize;
  }
  uint64_t PciAddress() const { return FunctionAddress; } // PCI Express window offset

  uint32_t ReadConfig(unsigned Register, unsigned Width) override;
  void WriteConfig(unsigned Register, unsigned Width, uint32_t Value) override;
  bool Decodes(uint64_t Address) const override;
  uint32_t ReadMmio(uint64_t Address, unsigned Width) override;
  void WriteMmio(uint64_t Address, unsigned Width, uint32_t Value) override;

  // Register values as they read now, without side effects.
  uint16_t Command() const { return CommandValue; }
  uint32_t Bar0() const { return Bar0Value; }
  uint32_t UsbLegSup() const { return 0x00000001 | LegSup; } // capability ID 1, no next capability
  uint32_t UsbLegCtlSts() const { return LegCtlEnableBits | (Sts & StsSources) << 16 | LegCtlStatus; }
  uint32_t UsbSts() const { return Sts | ((Cmd & CmdRun) != 0 ? 0 : StsHalted); }
  uint32_t UsbCmd() const { return Cmd; }
  uint32_t PortSc(unsigned Port) const { return Ports.at(Port); }

  // The controller walks its schedule while it runs and may master the bus.
  bool Running() const { return (Cmd & CmdRun) != 0 && (CommandValue & CommandBusMaster) != 0; }
  bool SmiAsserted() const;

  // Hardware events.
  void TransferDone(bool Error);
  void HostSystemError();   // a bus-master fault: USBSTS bit 4
  void FrameListRollover(); // the frame index wrapped: USBSTS bit 3
  void Plug(unsigned Port, UsbDevice *Device);
  void Unplug(unsigned Port);
  UsbDevice *DeviceOn(unsigned Port) const { return Devices.at(Port); }
  std::optional<unsigned> FreePort() const;

  std::function<void()> SmiChanged;

  // The controller is gone from the bus (surprise removal, a function the
  // platform turned off): configuration reads give all ones, writes are
  // lost, no memory decodes and no SMI is asserted. It comes back reset,
  // with the devices still in its ports.
  void SetPresent(bool Present);
  bool Present() const { return !Gone; }

private:
  void WriteConfigDword(unsigned Register, uint32_t Data, uint32_t Lanes);
  void NoteConfigWrite(uint32_t Status, uint32_t Enable);
  uint32_t ReadOperational(unsigned Offset) const;
  void WriteOperational(unsigned Offset, uint32_t Data, uint32_t Lanes);
  void WritePort(unsigned Port, uint32_t Data, uint32_t Lanes);
  void ResetOperational();
  void Notify();

  unsigned ControllerIndex;
  uint64_t FunctionAddress;
  uint16_t DeviceIdValue;
  uint32_t PlatformBar0;
  ConfigBytes Other;
  uint16_t CommandValue = 0;
  uint32_t Bar0Value = 0;
  uint32_t LegSup = 0;
  uint32_t LegCtlEnableBits = 0;
  uint32_t LegCtlStatus = 0;

  uint32_t Cmd = 0;
  uint32_t Sts = 0;
  bool Gone = false;
  uint32_t Intr = 0;
  uint32_t ConfigFlag = 0;
  std::array<uint32_t, 4> Plain = {}; // FRINDEX, CTRLDSSEGMENT, list bases: stored only
  std::array<uint32_t, PortCount> Ports = {};
  std::array<UsbDevice *, PortCount> Devices = {};
};

} // namespace vp
