// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/AcpiTables.h"

#include "Guest/AcpiTableHeader.h"

#include <cstring>

namespace vp::guest {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t FacsSize = 64;
constexpr size_t FadtFirmwareCtrl = 36; // the FACS's address
constexpr size_t FadtDsdt = 40;
constexpr size_t FadtSize = 116; // revision 1
constexpr size_t FadtSciInterrupt = 46;
constexpr size_t FadtPm1aEvent = 56;
constexpr size_t FadtPm1aControl = 64;
constexpr size_t FadtPmTimer = 76;
constexpr size_t FadtGpe0 = 80;
constexpr size_t FadtPm1EventLength = 88;
constexpr size_t FadtPm1ControlLength = 89;
constexpr size_t FadtPmTimerLength = 91;
constexpr size_t FadtGpe0Length = 92;
constexpr size_t FadtFlags = 112;
constexpr uint16_t SciInterrupt = 9;
constexpr uint32_t FadtWbinvd = 1u << 0; // WBINVD flushes the caches
constexpr uint32_t FadtProcC1 = 1u << 2; // C1 is supported
constexpr size_t RsdpSize = 20;          // ACPI 1.0
constexpr size_t RsdpChecksum = 8;
constexpr size_t RsdpRsdt = 16;
constexpr uint32_t TablesAlign = 64; // the FACS's alignment
constexpr uint32_t RsdpAlign = 16;   // where a reader scans for it

void Put16(Bytes &Out, size_t At, uint16_t Value)
{
  Out[At] = static_cast<uint8_t>(Value);
  Out[At + 1] = static_cast<uint8_t>(Value >> 8);
}

void Put32(Bytes &Out, size_t At, uint32_t Value)
{
  for (unsigned Index = 0; Index < 4; ++Index)
    Out[At + Index] = static_cast<uint8_t>(Value >> (8 * Index));
}

class LoaderScript {
public:
  void Allocate(const char *File, uint32_t Align, LoaderZone Zone)
  {
    size_t At = Begin(LoaderCommand::Allocate);
    PutName(At + 4, File);
    Put32(Script, At + 60, Align);
    Script[At + 64] = static_cast<uint8_t>(Zone);
  }
  // Adds the address of Source to the Size-byte field at Offset in Dest.
  void AddPointer(const char *Dest, const char *Source, uint32_t Offset, uint8_t Size)
  {
    size_t At = Begin(LoaderCommand::AddPointer);
    PutName(At + 4, Dest);
    PutName(At + 60, Source);
    Put32(Script, At + 116, Offset);
    Script[At + 120] = Size;
  }
  void AddChecksum(const char *File, uint32_t ResultOffset, uint32_t Start, uint32_t Length)
  {
    size_t At = Begin(LoaderCommand::AddChecksum);
    PutName(At + 4, File);
    Put32(Script, At + 60, ResultOffset);
    Put32(Script, At + 64, Start);
    Put32(Script, At + 68, Length);
  }
  Bytes Script;

private:
  size_t Begin(LoaderCommand Command)
  {
    size_t At = Script.size();
    Script.resize(At + LoaderEntrySize, 0);
    Put32(Script, At, static_cast<uint32_t>(Command));
    return At;
  }
  void PutName(size_t At, const char *Name) { std::memcpy(&Script[At], Name, std::strlen(Name)); }
};

// Appends Table to Blob at a 4-byte boundary; returns its offset.
uint32_t AddTable(Bytes &Blob, const Bytes &Table)
{
  Blob.resize((Blob.size() + 3) & ~size_t{3}, 0);
  const auto At = static_cast<uint32_t>(Blob.size());
  Blob.insert(Blob.end(), Table.begin(), Table.end());
  return At;
}

Bytes Facs()
{
  Bytes Table(FacsSize, 0);
  std::memcpy(&Table[0], "FACS", 4);
  Put32(Table, 4, FacsSize);
  return Table;
}

} // namespace

// Revision 1. The PM block is the PCH's: event and control registers, the
// timer, the general-purpose events. No SMI command port: the platform is
// in ACPI mode from the start.
Bytes Fadt(uint16_t PmBase)
{
  Bytes Table = AcpiTable("FACP", 1, Bytes(FadtSize - AcpiHeaderSize, 0));
  Put16(Table, FadtSciInterrupt, SciInterrupt);
  Put32(Table, FadtPm1aEvent, PmBase + AcpiPm1EventOffset);
  Put32(Table, FadtPm1aControl, PmBase + AcpiPm1ControlOffset);
  Put32(Table, FadtPmTimer, PmBase + AcpiPmTimerOffset);
  Put32(Table, FadtGpe0, PmBase + AcpiGpe0Offset);
  Table[FadtPm1EventLength] = 4;
  Table[FadtPm1ControlLength] = 2;
  Table[FadtPmTimerLength] = 4;
  Table[FadtGpe0Length] = AcpiGpe0Length;
  Put32(Table, FadtFlags, FadtWbinvd | FadtProcC1);
  return Table;
}

AcpiBlobs BuildAcpiTables(const std::vector<uint8_t> &Dsdt, uint16_t PmBase)
{
  AcpiBlobs Out;
  LoaderScript Loader;
  Loader.Allocate(AcpiRsdpFile, RsdpAlign, LoaderZone::FSegment);
  Loader.Allocate(AcpiTablesFile, TablesAlign, LoaderZone::High);

  const uint32_t FacsAt = AddTable(Out.Tables, Facs());
  const uint32_t DsdtAt = AddTable(Out.Tables, Dsdt);

  Bytes Fixed = Fadt(PmBase);
  Put32(Fixed, FadtFirmwareCtrl, FacsAt);
  Put32(Fixed, FadtDsdt, DsdtAt);
  const uint32_t FadtAt = AddTable(Out.Tables, Fixed);

  Bytes RsdtBody(4, 0);
  Put32(RsdtBody, 0, FadtAt);
  const uint32_t RsdtAt = AddTable(Out.Tables, AcpiTable("RSDT", 1, RsdtBody));

  // Links first, then the checksums over what they changed.
  Loader.AddPointer(AcpiTablesFile, AcpiTablesFile, FadtAt + FadtFirmwareCtrl, 4);
  Loader.AddPointer(AcpiTablesFile, AcpiTablesFile, FadtAt + FadtDsdt, 4);
  Loader.AddPointer(AcpiTablesFile, AcpiTablesFile, RsdtAt + AcpiHeaderSize, 4);
  Loader.AddChecksum(AcpiTablesFile, DsdtAt + AcpiChecksumOffset, DsdtAt, static_cast<uint32_t>(Dsdt.size()));
  Loader.AddChecksum(AcpiTablesFile, FadtAt + AcpiChecksumOffset, FadtAt, FadtSize);
  Loader.AddChecksum(AcpiTablesFile, RsdtAt + AcpiChecksumOffset, RsdtAt, AcpiHeaderSize + 4);

  Out.Rsdp.assign(RsdpSize, 0);
  std::memcpy(&Out.Rsdp[0], "RSD PTR ", 8);
  std::memcpy(&Out.Rsdp[9], "USBSMM", 6);
  Put32(Out.Rsdp, RsdpRsdt, RsdtAt);
  Loader.AddPointer(AcpiRsdpFile, AcpiTablesFile, RsdpRsdt, 4);
  Loader.AddChecksum(AcpiRsdpFile, RsdpChecksum, 0, RsdpSize);

  Out.Loader = std::move(Loader.Script);
  return Out;
}

} // namespace vp::guest
