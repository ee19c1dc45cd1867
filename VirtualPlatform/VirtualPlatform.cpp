// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "VirtualPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#include <stdexcept>

#include "Image/FirmwareImage.h"
#include "ModuleImage.h"
#include "Platform/Common/SmramRanges.h"
#include "Platform/ServicesTables.h"
#include "UsbSmmGuids.h"

namespace vp {

namespace {

// Whether the process runs under valgrind (the benchmark's instruction
// counts), which places the program and its heap in the low 4 GiB.
bool UnderValgrind()
{
#if __has_include(<valgrind/valgrind.h>)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

VirtualPlatform *gCurrent = nullptr;

constexpr uint16_t KbcDataPort = 0x60;
constexpr uint16_t KbcStatusPort = 0x64;

// Trap enable bits of LPC register 0x94 for each access.
uint16_t TrapEnableBit(uint16_t Port, bool Write)
{
  if (Port == KbcDataPort) {
    return Write ? 0x0002 : 0x0001;
  }
  return Write ? 0x0008 : 0x0004;
}

using image::PhysicalAddressSpace;

static_assert(VirtualPlatform::NormalRamSize == PhysicalAddressSpace::NormalRam.Size &&
                VirtualPlatform::NormalRamBase == PhysicalAddressSpace::NormalRam.Base,
              "both modes lay out the same normal RAM");
static_assert(VirtualPlatform::TsegBase == PhysicalAddressSpace::Smram.Base &&
                VirtualPlatform::SmramSize == PhysicalAddressSpace::HostedSmram.Size &&
                VirtualPlatform::SmramSize == PhysicalAddressSpace::ReservedSmram.Size,
              "both modes lay out SMRAM from the same base");

// Runs first of all the members that lay out memory: a second platform
// is refused before it could meet the first one's mappings.
std::unique_ptr<image::FirmwareImage> OpenSelectedImage(VirtualPlatform &Platform)
{
  if (gCurrent != nullptr) {
    throw std::logic_error("only one virtual platform may exist at a time");
  }
  const std::string &Path = image::SelectedImage();
  if (Path.empty()) {
    return nullptr;
  }
  return std::make_unique<image::FirmwareImage>(Path, Platform);
}

std::unique_ptr<PhysicalAddressSpace> HostedLayout(bool ImageMode)
{
  return ImageMode ? nullptr : std::make_unique<PhysicalAddressSpace>(PhysicalAddressSpace::Layout::Hosted);
}

} // namespace

VirtualPlatform::VirtualPlatform(unsigned CpuCount)
  : Cpus(CpuCount),
    Firmware(OpenSelectedImage(*this)),
    HostedSpace(HostedLayout(Firmware != nullptr)),
    BuiltCpuCount(CpuCount),
    LowMemory(LowMemorySize, 0),
    NormalRam(PhysicalAddressSpace::At(NormalRamBase), NormalRamSize),
    Smram(PhysicalAddressSpace::At(Firmware ? PhysicalAddressSpace::ReservedSmram.Base : PhysicalAddressSpace::HostedSmram.Base),
          SmramSize)
{
  CheckRecordsOutOfReach();
  gCurrent = this;
  if (Firmware) {
    Smm.UseSmram(&Firmware->Pool());
  }
  // SMRAM holds the stop command in every aligned quadword: a message the
  // module wrongly took from SMRAM would act, and show.
  for (uint64_t At = 0; At < SmramSize; At += sizeof(uint64_t)) {
    const uint64_t Stop = 2;
    std::memcpy(Smram.data() + At, &Stop, sizeof Stop);
  }
  Smram.Protect();
  Pci.Attach(PchModel::LpcAddress, &Pch);
  Pch.Microseconds = [this] { return Time.Now(); };
  Pch.DriveIrq = [this](unsigned Irq, bool High) {
    // Traced when the line changes, not at every write that leaves it as it was.
    const uint32_t Line = 1u << Irq;
    if (Tracing() && High != ((DrivenLines & Line) != 0)) {
      Trace({.What = High ? TraceWhat::IrqRaised : TraceWhat::IrqLowered, .Irq = Irq});
    }
    DrivenLines = High ? (DrivenLines | Line) : (DrivenLines & ~Line);
    Pics.SetIrq(Irq, High);
  };
  KbcTrapSmi = [this] { RaiseKbcTrapSmi(); };
  Smm.FillSystemTable(Smst);
  Smst.NumberOfCpus = CpuCount;
  InstallSmmServiceProtocols();
  ResetModuleState();
}

// What the SMM core offers every driver before the module loads.
void VirtualPlatform::InstallSmmServiceProtocols()
{
  const std::pair<EFI_GUID *, void *> Services[] = {
    {&gEfiSmmCpuProtocolGuid, SmmCpuProtocol()},
    {&gEfiSmmUsbDispatch2ProtocolGuid, &Smm.UsbDispatch},
    {&gEfiSmmSwDispatch2ProtocolGuid, &Smm.SwDispatch},
    {&gEfiSmmIoTrapDispatch2ProtocolGuid, &Smm.IoTrapDispatch},
  };
  for (const auto &[Guid, Interface] : Services) {
    EFI_HANDLE Handle = nullptr;
    Smm.Install(&Handle, Guid, Interface);
  }
}

void VirtualPlatform::SetCpuCount(unsigned Count)
{
  Cpus.Resize(Count);
  Smst.NumberOfCpus = Count;
}

VirtualPlatform::~VirtualPlatform()
{
  gSmst = nullptr;
  gBS = nullptr;
  gCurrent = nullptr;
}

VirtualPlatform &VirtualPlatform::Current()
{
  if (gCurrent == nullptr) {
    throw std::logic_error("the module touched hardware with no virtual platform");
  }
  return *gCurrent;
}

bool VirtualPlatform::Exists()
{
  return gCurrent != nullptr;
}

void VirtualPlatform::ResetModuleState()
{
  ResetModuleRecords();
  gSmst = &Smst;
}

uint32_t VirtualPlatform::IoRead(uint16_t Port, unsigned Width)
{
  // The PM timer in one read, as the hardware latches it (and at a quarter
  // of the cost: pacing reads it on every byte).
  if (Width == 4 && Pch.ClaimsPmPort(Port) && Port - Pch.PmBase() == PchModel::PmTimerOffset) {
    return Pch.PmTimer();
  }
  if (Width > 1) {
    uint32_t Value = 0;
    for (unsigned i = 0; i < Width; ++i) {
      Value |= IoRead(static_cast<uint16_t>(Port + i), 1) << (8 * i);
    }
    return Value;
  }
  if (Pics.Claims(Port)) {
    return Pics.Read(Port);
  }
  if (Pch.ClaimsPmPort(Port)) {
    return Pch.ReadPm(Port);
  }
  if (Serial.Claims(Port)) {
    return Serial.Read(Port);
  }
  switch (Port) {
    case 0x92: return PortA.Value;
    case 0xCF9: return Reset.Value;
    default: {
      auto It = OtherPorts.find(Port);
      return It == OtherPorts.end() ? 0xFF : It->second;
    }
  }
}

void VirtualPlatform::IoWrite(uint16_t Port, unsigned Width, uint32_t Value)
{
  if (Width > 1) {
    for (unsigned i = 0; i < Width; ++i) {
      IoWrite(static_cast<uint16_t>(Port + i), 1, (Value >> (8 * i)) & 0xFF);
    }
    return;
  }
  const uint8_t Byte = static_cast<uint8_t>(Value);
  if (Pics.Claims(Port)) {
    Pics.Write(Port, Byte);
  } else if (Pch.ClaimsPmPort(Port)) {
    Pch.WritePm(Port, Byte);
  } else if (Serial.Claims(Port)) {
    Serial.Write(Port, Byte);
  } else if (Port == 0x92) {
    PortA.Value = Byte;
  } else if (Port == 0xCF9) {
    Reset.Write(Byte);
  } else {
    OtherPorts[Port] = Byte;
  }
}

// The SMRAM check of the hosted build, as a firmware build makes it from
// its SMRAM map and the processor's address width.
bool VirtualPlatform::IsOutsideSmram(uint64_t Address, uint64_t Length) const
{
  const std::array<EFI_SMRAM_DESCRIPTOR, 1> Map = SmramMap();
  return SmramRangesExcludeBuffer(Map.data(), Map.size(), Address, Length, SmramMaximumAddress(PhysicalAddressBits)) !=
         FALSE;
}

uint64_t VirtualPlatform::SmramEnd() const
{
  return TsegBase + (Firmware ? PhysicalAddressSpace::Smram.Size : SmramSize);
}

std::array<EFI_SMRAM_DESCRIPTOR, 1> VirtualPlatform::SmramMap() const
{
  return {EFI_SMRAM_DESCRIPTOR{TsegBase, TsegBase, SmramEnd() - TsegBase, 0}};
}

// The hosted module's records and pool are process memory: a hostile
// pointer to them must fail the SMRAM check, which it does only while they
// lie beyond the address width (a position-independent executable's data,
// heap and stack do). A build that put them below it would let a caller
// aim the module at its own state: refused at once.
void VirtualPlatform::CheckRecordsOutOfReach() const
{
  if (Firmware) {
    return; // the image's records and pool lie in SMRAM
  }
  if (UnderValgrind()) {
    return; // valgrind loads the program low; the benchmark it runs plays no hostile address
  }
  const int OnStack = 0;
  void *PoolBlock = std::malloc(64);
  const std::pair<const char *, uint64_t> Places[] = {
    {"a module record", LowestModuleRecord()},
    {"the SMM pool", reinterpret_cast<uint64_t>(PoolBlock)},
    {"the stack", reinterpret_cast<uint64_t>(&OnStack)},
  };
  std::free(PoolBlock);
  for (const auto &[What, Address] : Places) {
    if (IsOutsideSmram(Address, 1)) {
      char Text[160];
      std::snprintf(Text, sizeof Text,
                    "%s lies at 0x%llx, below the %u-bit address width: a hostile pointer to it would pass the "
                    "SMRAM check (build position-independent)",
                    What, static_cast<unsigned long long>(Address), static_cast<unsigned>(PhysicalAddressBits));
      throw std::logic_error(Text);
    }
  }
}

unsigned VirtualPlatform::DrivenIrq() const
{
  switch (Pch.IrqGeneration) {
    case 1: return 1;
    case 2: return 12;
    default: return 0;
  }
}

void VirtualPlatform::Trace(const TraceEvent &Event) const
{
  if (Tracer) {
    Tracer(Event);
  }
}

uint8_t VirtualPlatform::HostIn(uint16_t Port)
{
  Time.Advance(HostAccessMicroseconds);
  if (Port == KbcDataPort || Port == KbcStatusPort) {
    return HostTrappedAccess(Port, false, 0);
  }
  if (!Claimed(Port)) {
    return 0xFF; // no device answers: the bus floats high
  }
  return static_cast<uint8_t>(IoRead(Port, 1));
}

// The ports a device of the platform decodes. Everything else the VP keeps
// as a plain latch for its own parts and for poke/peek; a host access to it
// finds nothing there.
bool VirtualPlatform::Claimed(uint16_t Port) const
{
  return Pics.Claims(Port) || Pch.ClaimsPmPort(Port) || Serial.Claims(Port) || Port == 0x92 || Port == 0xCF9 ||
         Port == SwSmiCommandPort || Port == SwSmiDataPort;
}

void VirtualPlatform::HostOut(uint16_t Port, uint8_t Value)
{
  Time.Advance(HostAccessMicroseconds);
  if (Port == KbcDataPort || Port == KbcStatusPort) {
    HostTrappedAccess(Port, true, Value);
    return;
  }
  if (Port == SwSmiCommandPort) {
    WriteSwSmiCommand(HostCpu, Value);
    return;
  }
  if (HostIoTrapWrite(Port, Value)) {
    return;
  }
  if (Claimed(Port)) {
    IoWrite(Port, 1, Value);
  }
}

// The PCH sets the trap status, the trapping processor's save state shows the
// access, the SMI runs, and the access completes with the saved AL.
uint8_t VirtualPlatform::HostTrappedAccess(uint16_t Port, bool Write, uint8_t Value)
{
  const uint16_t Enable = TrapEnableBit(Port, Write);
  if (!Pch.TrapEnabled(Enable)) {
    if (Write && HostIoTrapWrite(Port, Value)) {
      return 0xFF;
    }
    if (Tracing()) {
      Trace({.What = TraceWhat::HostNotTrapped, .Port = Port, .Write = Write});
    }
    return 0xFF; // nothing stands behind the port
  }
  Pch.SetTrapStatus(Enable);
  SaveState &Cpu = Cpus[HostCpu];
  Smst.CurrentlyExecutingCpu = HostCpu;
  ShowIoAccess(Cpu, Port, Write, Value);
  if (KbcTrapSmi) {
    if (Tracing()) {
      Trace({.What = TraceWhat::SmiPortTrap, .Port = Port, .Write = Write});
    }
    SmmCore::SmiScope Smi(Smm);
    KbcTrapSmi();
  }
  Cpu.IoValid = false;
  const uint8_t Result = static_cast<uint8_t>(Cpu.Rax);
  if (Tracing()) {
    Trace({.What = Write ? TraceWhat::HostOut : TraceWhat::HostIn, .Port = Port, .Value = Write ? Value : Result});
  }
  return Result;
}

} // namespace vp
