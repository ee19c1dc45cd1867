// SPDX-License-Identifier: BSD-2-Clause-Patent
// The virtual platform: the hardware the module runs on in the hosted build.
// One per process, because the module's state is global; the hosted seam
// reaches it through VirtualPlatform::Current().
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MmioDevice.h"
#include "Firmware/BootServices.h"
#include "Firmware/VirtualPolicy.h"
#include "Firmware/VirtualSetup.h"
#include "PchModel.h"
#include "PciSpace.h"
#include "PhysicalArena.h"
#include "Pic8259.h"
#include "Processors.h"
#include "SeamCounts.h"
#include "Siblings/SwSmiSibling.h"
#include "SmmCore.h"
#include "SystemPorts.h"
#include "TraceEvent.h"
#include "VirtualTime.h"
#include "UsbSmmUefi/SmmAccess.h"
#include "UsbSmmUefi/SmmSystemTable.h"

namespace vp {

namespace image {
class FirmwareImage;
class PhysicalAddressSpace;
}

// A device region in the physical address space, other than the PCI window.
struct MmioRegion {
  uint64_t Base;
  uint64_t Size;
  std::function<uint32_t(uint64_t Offset, unsigned Width)> Read;
  std::function<void(uint64_t Offset, unsigned Width, uint32_t Value)> Write;
};

using TraceSink = std::function<void(const TraceEvent &Event)>;

// One memory-mapped access that the module makes (MmioRead8/16/32 and
// MmioWrite8/16/32 of the hosted seam, a faulting load or store of the
// image); Caller is the address of the module's code that made it.
struct ModuleAccess {
  uint64_t Address;
  unsigned Width;
  bool Write;
  uint32_t Value = 0;
  uint64_t Caller = 0;
};

// An access of the module's where none may go: a byte of it in SMRAM, or
// an address that nothing decodes. Caller names the code that made it: a
// function and offset where the process's symbols tell (hosted), the
// image and offset with the map file's symbol (image mode), else the
// address in hexadecimal.
struct StrayAccess {
  uint64_t Address;
  unsigned Width;
  bool Write;
  bool InSmram; // else nothing decodes it
  std::string Caller;
};

// "stray MMIO write of 4 bytes at 0x7e000004 (in SMRAM) by EhciClearUsbSts(...)+0x2c"
std::string DescribeStrayAccess(const StrayAccess &Stray);

class VirtualPlatform {
public:
  static constexpr uint64_t LowMemorySize = 0x100000; // BIOS data area and the rest of the first MiB
  static constexpr uint64_t NormalRamSize = 0x100000; // caller buffers outside SMRAM
  static constexpr uint64_t SmramSize = 0x100000;     // SMRAM beside the SMM core's pool
  // Where they lie in the physical address space, in the process too: normal
  // RAM at its fixed address, SMRAM (TSEG) from its base, as many bytes as
  // SmramMap reports (SmramSize hosted, the image's whole range in image
  // mode, which holds the image and its pool before SmramBase()).
  static constexpr uint64_t NormalRamBase = 0x20000000;
  static constexpr uint64_t TsegBase = 0x7E000000;

  explicit VirtualPlatform(unsigned CpuCount = 4);
  ~VirtualPlatform();
  VirtualPlatform(const VirtualPlatform &) = delete;
  VirtualPlatform &operator=(const VirtualPlatform &) = delete;

  static VirtualPlatform &Current();
  static bool Exists();

  // The firmware image this platform runs instead of the module linked into
  // the process (image::SelectImage before construction), or nullptr.
  image::FirmwareImage *Image() const { return Firmware.get(); }

  // Puts every module state record back to its load-time value.
  void ResetModuleState();

  // Back to the state the platform was built in, without rebuilding it:
  // every part at power-on, the platform firmware and the SMM core as they
  // were before the module loaded (pool returned, database and dispatch
  // tables empty, injections off), memory zero, the module's records at
  // their load-time values (ResetModuleState, which image mode extends).
  // What was attached from outside (the USB side, MMIO devices and regions,
  // the trace sink) stays; whoever attached it resets it. Cheap enough to
  // run before every input of a fuzz run.
  void ResetPlatform();

  // A snapshot of the platform as it runs now (PlatformSnapshot.h), put
  // back in place by Restore without rebuilding anything: far cheaper than
  // a reset and a replay of the load and set-up. TakeSnapshot answers
  // nullptr in image mode (the image's records and SMRAM heap are not
  // copied); Restore answers false, changing nothing, once a pool block,
  // protocol or handler has come or gone since the snapshot.
  struct Snapshot;
  std::unique_ptr<Snapshot> TakeSnapshot() const;
  bool Restore(const Snapshot &Saved);

  // Loads the module, once per platform: fresh state records, then the
  // driver entry point with boot services (Policy, Setup) available only
  // while it runs. Returns the entry point's status. The siblings are
  // attached afterwards (SwService.Attach), as they load after the core.
  EFI_STATUS LoadModule();
  // The entry point alone, on the records as they are.
  EFI_STATUS RunEntryPoint();

  // Module side: what the hosted seam forwards to.
  uint32_t IoRead(uint16_t Port, unsigned Width);
  void IoWrite(uint16_t Port, unsigned Width, uint32_t Value);
  // The physical address space as the processor reaches it, decoded in
  // this order: low memory (the first MiB, for an access wholly inside it),
  // the PCI Express window, the RCBA, normal RAM (read and written),
  // SMRAM (read; a write is dropped, as the memory is read-only), the MMIO
  // regions, the MMIO devices. An access that straddles the edge of normal
  // RAM or SMRAM goes byte by byte. Where more than one device decodes the
  // address (two controllers' BAR0s over one block: a bus conflict), a
  // write reaches every one of them and a read gives the AND of their
  // values; where nothing decodes, a read gives all ones and a write is
  // lost. The siblings, the OS model and tests call these directly.
  uint32_t MmioRead(uint64_t Address, unsigned Width);
  void MmioWrite(uint64_t Address, unsigned Width, uint32_t Value);
  // The module's own accesses: the same decode, after a stray access
  // (StrayAccess above) has been recorded. Gives the value read (0 for a
  // write).
  uint32_t ModuleMmio(const ModuleAccess &Access);
  // Every stray access since the platform was built, reset or restored.
  const std::vector<StrayAccess> &StrayAccesses() const { return Strays; }
  // Whether a module's access there decodes to something: low memory, the
  // PCI Express window, the RCBA, normal RAM, SMRAM, a region or a device.
  bool Decodes(uint64_t Address, unsigned Width) const;
  void AddMmioRegion(MmioRegion Region) { MmioRegions.push_back(std::move(Region)); }
  void AddMmioDevice(MmioDevice *Device) { MmioDevices.push_back(Device); }
  void RemoveMmioDevice(MmioDevice *Device) { std::erase(MmioDevices, Device); }
  bool IsOutsideSmram(uint64_t Address, uint64_t Length) const;
  // The processor's physical address width as the hosted seam reports it
  // (the image asks the real processor with CPUID): no buffer beyond it is
  // outside SMRAM.
  uint8_t PhysicalAddressBits = 39;
  // Throws std::logic_error when a record of the hosted module, its SMM
  // pool or its stack lies below that width (outside SMRAM), where a
  // hostile pointer to it would pass the SMRAM check; run at construction.
  void CheckRecordsOutOfReach() const;
  // An access at Address goes on to the MMIO devices: it is not memory
  // below 1 MiB, the PCI Express window, the RCBA, normal RAM or SMRAM,
  // which come first.
  bool ReachesDevices(uint64_t Address) const
  {
    return Address >= LowMemorySize && !InPciWindow(Address) && !InRcba(Address) && !InNormalRam(Address, 1) &&
           !InSmram(Address, 1);
  }
  // The module's accesses by kind, counted by the seam as they happen.
  SeamCounts Seam;
  // SMRAM as a platform reports it: one TSEG range at TsegBase, SmramSize
  // bytes hosted, the image's 32 MiB in image mode. Everything else lies
  // outside SMRAM, up to the processor's address width.
  std::array<EFI_SMRAM_DESCRIPTOR, 1> SmramMap() const;
  uint64_t SmramEnd() const;
  // Assertion messages written to the debug serial port, one per line.
  const std::vector<std::string> &Assertions() const { return Serial.Lines; }

  // Host side: a legacy host's port accesses. 0x60 and 0x64 are trapped into
  // an SMI on the trapping processor when their trap is enabled. A port that
  // no device decodes reads 0xFF and takes no write.
  uint8_t HostIn(uint16_t Port);
  void HostOut(uint16_t Port, uint8_t Value);
  // The processor that makes the host's accesses; an SMI they raise runs
  // on it (the system table's CurrentlyExecutingCpu).
  unsigned HostCpu = 0;
  std::function<void()> KbcTrapSmi; // what a port-0x60/0x64 trap runs (default RaiseKbcTrapSmi)

  // The USB-legacy SMI of the policy's KbcTrapDevicePath; returns how many
  // handlers ran (none until the module has registered the trap entry).
  unsigned RaiseKbcTrapSmi();

  // Software SMI: processor Cpu executes "out 0xB2, al" with AL = Command
  // (the rest of its saved registers as they are), with Data in port 0xB3.
  // HostOut(0xB2, ...) does the same on HostCpu. Returns handlers run.
  static constexpr uint16_t SwSmiCommandPort = 0xB2;
  static constexpr uint16_t SwSmiDataPort = 0xB3;
  unsigned SoftwareSmi(unsigned Cpu, uint8_t Command, uint8_t Data);
  unsigned WriteSwSmiCommand(unsigned Cpu, uint8_t Command);
  std::function<void()> HcSmi; // what an EHCI legacy-support SMI runs

  // Normal RAM: buffers that SMI callers hand in lie here, at
  // NormalRamBase.
  uint8_t *Ram() { return NormalRam.data(); }
  uint64_t RamAddress(uint64_t Offset) const { return reinterpret_cast<uint64_t>(NormalRam.data()) + Offset; }

  // SMRAM other than the SMM core's pool blocks, SmramSize bytes of the
  // TSEG range (all of it hosted, its last MiB in image mode): read-only to
  // everyone, so any write of an SMI handler into it faults at once (an
  // image's write is recorded as a stray access instead). Callers' hostile
  // pointers aim here; every aligned quadword holds 2, the stop command, so
  // a message wrongly read from here would act.
  uint64_t SmramBase() const { return reinterpret_cast<uint64_t>(Smram.data()); }

  uint8_t LowMemory8(uint64_t Address) const { return LowMemory.at(Address); }
  void SetLowMemory8(uint64_t Address, uint8_t Value)
  {
    LowMemory.at(Address) = Value;
    MarkLowMemory(Address, 1);
  }

  // What the PCH drives toward the interrupt controllers now: 0, 1 or 12.
  unsigned DrivenIrq() const;

  void Trace(const TraceEvent &Event) const;
  bool Tracing() const { return static_cast<bool>(Tracer); }
  TraceSink Tracer;

  // The SMM core and the system table the module sees through gSmst.
  SmmCore Smm;
  EFI_SMM_SYSTEM_TABLE2 Smst = {};
  void SetCpuCount(unsigned Count);

  VirtualTime Time;
  static constexpr uint64_t HostAccessMicroseconds = 1; // every host port access takes this long

  // Platform firmware: boot services and the two protocols they serve.
  BootServices Boot;
  VirtualPolicy Policy;
  VirtualSetup Setup;

  // The software-SMI sibling stand-in (Attach it once the module is loaded).
  SwSmiSibling SwService;

  Processors Cpus;
  PicPair Pics;
  PchModel Pch;
  PciSpace Pci;
  SystemControlPortA PortA;
  ResetControl Reset;
  DebugSerial Serial;
  std::map<uint16_t, uint8_t> OtherPorts; // plain latches for every other port

private:
  void InstallSmmServiceProtocols();
  uint8_t HostTrappedAccess(uint16_t Port, bool Write, uint8_t Value);
  bool Claimed(uint16_t Port) const;
  // A host write that an I/O trap registration covers: the PCH keeps the
  // data in its trapped-write register and raises the I/O-trap SMI.
  bool HostIoTrapWrite(uint16_t Port, uint8_t Value);
  // The trapping processor's save state shows the access.
  void ShowIoAccess(SaveState &Cpu, uint16_t Port, bool Write, uint8_t Value);
  bool InRcba(uint64_t Address) const { return Pch.Rcba() != 0 && Address >= Pch.Rcba() && Address - Pch.Rcba() < PchModel::RcbaSize; }
  static bool InPciWindow(uint64_t Address)
  {
    return Address >= PciSpace::WindowBase && Address - PciSpace::WindowBase < PciSpace::WindowSize;
  }
  // Any byte of [Address, Address + Width) in normal RAM, in SMRAM.
  bool InNormalRam(uint64_t Address, unsigned Width) const;
  bool InSmram(uint64_t Address, unsigned Width) const;
  uint32_t MemoryRead(uint64_t Address, unsigned Width);
  bool MemoryWrite(uint64_t Address, unsigned Width, uint32_t Value);
  uint32_t DevicesRead(uint64_t Address, unsigned Width);
  void DevicesWrite(uint64_t Address, unsigned Width, uint32_t Value);
  std::string NameCaller(uint64_t Caller) const;
  // Image mode: the image and the physical address space it runs in; the
  // hosted build lays out normal RAM and SMRAM at the same addresses
  // (HostedSpace). Both come before the arenas that lie in them.
  std::unique_ptr<image::FirmwareImage> Firmware;
  std::unique_ptr<image::PhysicalAddressSpace> HostedSpace;
  // Low memory written since the last reset, so that a reset zeroes only that.
  void MarkLowMemory(uint64_t Address, uint64_t Length)
  {
    LowDirtyStart = std::min(LowDirtyStart, Address);
    LowDirtyEnd = std::max(LowDirtyEnd, Address + Length);
  }
  unsigned BuiltCpuCount;
  std::vector<uint8_t> LowMemory;
  uint64_t LowDirtyStart = LowMemorySize;
  uint64_t LowDirtyEnd = 0;
  PhysicalArena NormalRam;
  PhysicalArena Smram;
  std::vector<MmioRegion> MmioRegions;
  std::vector<MmioDevice *> MmioDevices;
  std::vector<StrayAccess> Strays;
  uint32_t DrivenLines = 0; // IRQ lines the PCH drives high, for the trace
};

} // namespace vp
