// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SiblingStandIns.h"

#include <cstring>
#include <stdexcept>

#include "UsbSmmGuids.h"

namespace {

// Plays the host-controller and bus drivers for the core's controller loops and logs how it is
// called. The constructor lays out the records, PCI functions and register region; Attach, which
// needs the core protocol installed, then writes the static callbacks into the core's binding
// tables. Those callbacks get no pointer to this object, so they find it through gStandIns, log
// the call and then answer. One object may live at a time, as a second would take over this
// pointer and either destructor clears it.
SiblingStandIns *gStandIns = nullptr;

SiblingStandIns &StandIns()
{
  if (gStandIns == nullptr) {
    throw std::logic_error("a sibling stand-in was called with none in place");
  }
  return *gStandIns;
}

} // namespace

SiblingStandIns::SiblingStandIns(vp::VirtualPlatform &Vp) : Platform(Vp)
{
  gStandIns = this;
  for (unsigned i = 0; i < UsbSmmMaxHostControllers; ++i) {
    const uint64_t Address = PciAddress(i);
    const uint32_t Base = OperationalBase(i);
    // The record is raw bytes to this class, so the values go in by memcpy at their offsets. For
    // controller 1 they are 0xE9000 and 0xFE801000.
    std::memcpy(Records[i] + HcRecordPciAddressOffset, &Address, sizeof Address);
    std::memcpy(Records[i] + HcRecordOperationalBaseOffset, &Base, sizeof Base);
    Functions[i].Bytes.Write(0x04, 2, 0x0006); // memory space and bus mastering on
    Functions[i].Bytes.Write(0x10, 4, Base);
    Vp.Pci.Attach(Address, &Functions[i]);
  }
  // One region covers the controllers and is split by stride: a write at region offset 0x1040 is
  // logged as controller 1, offset 0x40. Reads give 0 whatever was written.
  Vp.AddMmioRegion({OperationalBase0, OperationalStride * UsbSmmMaxHostControllers,
                    [](uint64_t, unsigned) { return 0u; },
                    [this](uint64_t Offset, unsigned Width, uint32_t Value) {
                      OperationalWrites.push_back({static_cast<unsigned>(Offset / OperationalStride),
                                                   Offset % OperationalStride, Width, Value});
                    }});
}

SiblingStandIns::~SiblingStandIns()
{
  // The platform was given pointers into Functions, which end with this object.
  for (unsigned i = 0; i < UsbSmmMaxHostControllers; ++i) {
    Platform.Pci.Detach(PciAddress(i));
  }
  gStandIns = nullptr;
}

bool SiblingStandIns::Attach()
{
  void *Interface = nullptr;
  if (vp::VirtualPlatform::Current().Smm.LocateProtocol(&gUsbSmmCoreProtocolGuid, &Interface) != EFI_SUCCESS) {
    return false;
  }
  Core = static_cast<USB_SMM_CORE_PROTOCOL *>(Interface);
  Core->HcBinding.Supported = HcSupported;
  Core->HcBinding.Start = HcStart;
  Core->HcBinding.Stop = HcStop;
  Core->BusBinding.Start = BusStart;
  Core->BusBinding.Stop = BusStop;
  return true;
}

std::vector<std::string> SiblingStandIns::Names() const
{
  std::vector<std::string> List;
  for (const Call &Entry : Calls) {
    List.push_back(Entry.What);
  }
  return List;
}

void SiblingStandIns::Log(const char *What, const void *This, EFI_HANDLE Handle)
{
  // Core must be set by now, as Attach does before it hands out the callbacks.
  Calls.push_back({What, This, Handle, Core->CurrentController, Core->ControllerPhase});
}

EFI_STATUS EFIAPI SiblingStandIns::HcSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                               EFI_DEVICE_PATH_PROTOCOL *)
{
  SiblingStandIns &Self = StandIns();
  Self.Log("hc.supported", This, Controller);
  // The hook runs before the answer is looked up, so it can still change SupportedAnswer for this
  // very call.
  if (Self.OnSupported) {
    Self.OnSupported();
  }
  return Self.SupportedAnswer[Self.Core->CurrentController];
}

EFI_STATUS EFIAPI SiblingStandIns::HcStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                           EFI_DEVICE_PATH_PROTOCOL *)
{
  SiblingStandIns &Self = StandIns();
  Self.Log("hc.start", This, Controller);
  const UINTN Index = Self.Core->CurrentController;
  // When filling is off, the entry stays untouched yet Start still reports success.
  if (Self.StartFillsEntry[Index]) {
    USB_SMM_HC_ENTRY &Entry = Self.Core->HcTable[Index];
    Entry.HcRecord = Self.Records[Index];
    Entry.PortChangeContext = Self.PortChangeContext(static_cast<unsigned>(Index));
    Entry.ControllerHandle = Self.ControllerHandle(static_cast<unsigned>(Index));
    Entry.OperationalBase = OperationalBase(static_cast<unsigned>(Index));
    Entry.LegacySupportAddress = LegacySupportAddress(static_cast<unsigned>(Index));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SiblingStandIns::HcStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *)
{
  StandIns().Log("hc.stop", This, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SiblingStandIns::BusStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                            EFI_DEVICE_PATH_PROTOCOL *)
{
  StandIns().Log("bus.start", This, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SiblingStandIns::BusStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *)
{
  StandIns().Log("bus.stop", This, Controller);
  return EFI_SUCCESS;
}
