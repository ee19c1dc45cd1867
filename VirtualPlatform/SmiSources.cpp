// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's SMI sources other than the SMM core's own: the software-SMI
// command port 0xB2 (data in 0xB3), the PCH's I/O trap, and the USB-legacy
// SMI that the port-0x60/0x64 traps raise for the KBC trap device path.
#include "PlatformConfig.h"
#include "VirtualPlatform.h"

namespace vp {

void VirtualPlatform::ShowIoAccess(SaveState &Cpu, uint16_t Port, bool Write, uint8_t Value)
{
  if (Write) {
    Cpu.Rax = (Cpu.Rax & ~0xFFULL) | Value; // out PORT, al
  }
  Cpu.IoValid = true;
  Cpu.Io = {};
  Cpu.Io.IoData = Write ? Value : 0;
  Cpu.Io.IoPort = Port;
  Cpu.Io.IoWidth = EFI_SMM_SAVE_STATE_IO_WIDTH_UINT8;
  Cpu.Io.IoType = Write ? EFI_SMM_SAVE_STATE_IO_TYPE_OUTPUT : EFI_SMM_SAVE_STATE_IO_TYPE_INPUT;
}

unsigned VirtualPlatform::WriteSwSmiCommand(unsigned Cpu, uint8_t Command)
{
  SaveState &State = Cpus[Cpu];
  Smst.CurrentlyExecutingCpu = Cpu;
  OtherPorts[SwSmiCommandPort] = Command;
  ShowIoAccess(State, SwSmiCommandPort, true, Command);
  const uint8_t Data = static_cast<uint8_t>(IoRead(SwSmiDataPort, 1));
  Trace({.What = TraceWhat::SmiSoftware, .Value = Command, .Data = Data, .Cpu = Cpu});
  const unsigned Ran = Smm.RaiseSwSmi(Command, Data, Cpu);
  State.IoValid = false;
  return Ran;
}

unsigned VirtualPlatform::SoftwareSmi(unsigned Cpu, uint8_t Command, uint8_t Data)
{
  IoWrite(SwSmiDataPort, 1, Data);
  return WriteSwSmiCommand(Cpu, Command);
}

bool VirtualPlatform::HostIoTrapWrite(uint16_t Port, uint8_t Value)
{
  if (!Smm.IoTrapCovers(Port, true)) {
    return false;
  }
  SaveState &Cpu = Cpus[HostCpu];
  Smst.CurrentlyExecutingCpu = HostCpu;
  Pch.TrappedWriteData = Value;
  ShowIoAccess(Cpu, Port, true, Value);
  Trace({.What = TraceWhat::SmiIoTrap, .Port = Port, .Value = Value, .Write = true});
  Smm.RaiseIoTrap(Port, true);
  Cpu.IoValid = false;
  return true;
}

unsigned VirtualPlatform::RaiseKbcTrapSmi()
{
  const EFI_DEVICE_PATH_PROTOCOL *Source = Policy.KbcTrapSource();
  return Source == nullptr ? 0 : Smm.RaiseUsbLegacySmi(Source, PlatformDevicePathLength);
}

} // namespace vp
