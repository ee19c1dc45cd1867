// SPDX-License-Identifier: BSD-2-Clause-Patent
// A fresh virtual platform with its USB world and, where the module's core
// protocol will stand, a test-local USB_SMM_CORE_PROTOCOL in the SMM
// database: its ConnectDevice starts the interrupt transfer of a HID
// interface and records what arrives, and the controllers' SMI gets a
// minimal servicing (USBSTS acknowledged, port changes before transfer
// completions, an ownership change acknowledged).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Usb/UsbWorld.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

// Runs the sibling USB drivers against a core protocol owned by the test and records what they
// report. The constructor installs Core, loads the drivers and points the platform's SMI at
// Service; a test then calls StartControllers, and Service passes port changes and transfer
// completions on to the drivers. Devices come back through Connect and their data through
// Received, static callbacks that reach the fixture through Current. One fixture may therefore
// live at a time.
class UsbWorldFixture : public ::testing::Test {
public:
  struct Completion {
    std::vector<uint8_t> Data;
    size_t Length;
    void *Context;
    uint32_t Result;
    uint64_t Time;
  };

  UsbWorldFixture()
  {
    Current = this;
    Core.ControllerDescriptors[0].LegacyManaged = 1; // as the module fills them from the policy
    Core.ControllerDescriptors[1].LegacyManaged = 1;
    Core.ConnectDevice = Connect;
    Core.DisconnectDevice = Disconnect;
    // Installed before the drivers load, since they have to fill the bindings and handlers in Core
    // that this fixture calls but never sets.
    EXPECT_EQ(Vp.Smm.Install(&CoreHandle, &gUsbSmmCoreProtocolGuid, &Core), EFI_SUCCESS);
    EXPECT_EQ(World.LoadSiblings(), EFI_SUCCESS);
    Vp.HcSmi = [this] { Service(); };
  }

  ~UsbWorldFixture() override
  {
    // The handler captures this, so it goes before the members it uses are destroyed.
    Vp.HcSmi = nullptr;
    Current = nullptr;
  }

  // The core module's start and stop loops, inside an SMI as they run.
  void StartControllers()
  {
    vp::SmmCore::SmiScope Smi(Vp.Smm);
    for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; ++Index) {
      Core.CurrentController = Index;
      if (Core.HcBinding.Supported(&Core.HcBinding, nullptr, nullptr) == EFI_SUCCESS) {
        Core.HcBinding.Start(&Core.HcBinding, nullptr, nullptr);
        Core.BusBinding.Start(&Core.BusBinding, Core.HcTable[Index].ControllerHandle, nullptr);
      }
    }
  }

  // For each controller the bus driver stops before the host-controller driver, the reverse of
  // starting. Clearing the entry makes Service and a second StopControllers skip that controller.
  void StopControllers()
  {
    vp::SmmCore::SmiScope Smi(Vp.Smm);
    for (UINTN Index = 0; Index < UsbSmmMaxHostControllers; ++Index) {
      USB_SMM_HC_ENTRY &Entry = Core.HcTable[Index];
      if (Entry.ControllerHandle != nullptr) {
        Core.CurrentController = Index;
        Core.BusBinding.Stop(&Core.BusBinding, Entry.ControllerHandle, 0, nullptr);
        Core.HcBinding.Stop(&Core.HcBinding, Entry.ControllerHandle, 0, nullptr);
        Entry = {};
      }
    }
  }

  static uint32_t OperationalBase(const USB_SMM_HC_ENTRY &Entry)
  {
    uint32_t Base;
    std::memcpy(&Base, static_cast<const uint8_t *>(Entry.HcRecord) + HcRecordOperationalBaseOffset, sizeof Base);
    return Base;
  }

  void Service()
  {
    ++Services;
    for (USB_SMM_HC_ENTRY &Entry : Core.HcTable) {
      if (Entry.ControllerHandle == nullptr) {
        continue;
      }
      // Read once, so the checks below judge one snapshot. Bits 16 to 18 mirror USBSTS bits 0 to
      // 2, so bit 18 is acknowledged there with 0x04.
      const uint32_t LegCtl = Vp.Pci.Read(Entry.LegacySupportAddress + 4, 4);
      const uint64_t UsbSts = OperationalBase(Entry) + 4;
      if ((LegCtl & (1u << 29)) != 0) {
        // The status bit clears when written as 1, and writing the whole value back keeps the
        // enable bits.
        Vp.Pci.Write(Entry.LegacySupportAddress + 4, 4, LegCtl);
        if (ReleaseOnOsRequest && (Vp.Pci.Read(Entry.LegacySupportAddress, 4) & (1u << 24)) != 0) {
          // A byte write at offset 2 reaches bits 16 to 23 only, so it drops the firmware's
          // ownership bit and leaves the OS request in bit 24 alone.
          Vp.Pci.Write(Entry.LegacySupportAddress + 2, 1, 0);
        }
      }
      if ((LegCtl & (1u << 17)) != 0) {
        Vp.MmioWrite(UsbSts, 4, 0x02);
      }
      if ((LegCtl & (1u << 18)) != 0) {
        // Acknowledged before the handler runs, so a change that comes up meanwhile sets the bit
        // again and is not lost.
        Vp.MmioWrite(UsbSts, 4, 0x04);
        Core.PortChange(nullptr, Entry.PortChangeContext);
      }
      if ((LegCtl & (1u << 16)) != 0) {
        Vp.MmioWrite(UsbSts, 4, 0x01);
        Core.HcTransferComplete(nullptr, Entry.HcRecord);
      }
    }
  }

  // The first interrupt endpoint, through the device's own protocol.
  static bool InterruptEndpoint(USB_SMM_DEVICE *Device, EFI_USB_ENDPOINT_DESCRIPTOR &Found)
  {
    EFI_USB_INTERFACE_DESCRIPTOR Interface;
    Device->UsbIo.UsbGetInterfaceDescriptor(&Device->UsbIo, &Interface);
    for (UINT8 Index = 0; Index < Interface.NumEndpoints; ++Index) {
      // Found is overwritten by each endpoint tried, so it counts only when the result is true.
      if (Device->UsbIo.UsbGetEndpointDescriptor(&Device->UsbIo, Index, &Found) == EFI_SUCCESS &&
          (Found.Attributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_INTERRUPT) {
        return true;
      }
    }
    return false;
  }

  static EFI_STATUS EFIAPI Connect(USB_SMM_DEVICE *Device)
  {
    Current->Connected.push_back(Device);
    EFI_USB_ENDPOINT_DESCRIPTOR Endpoint;
    // Class 3 is HID. The device goes in as the context, so a Completion can be matched to it.
    if (Current->StartTransfers && Device->InterfaceDescriptor->InterfaceClass == 3 && InterruptEndpoint(Device, Endpoint)) {
      Current->TransferStatus = Device->UsbIo.UsbAsyncInterruptTransfer(&Device->UsbIo, Endpoint.EndpointAddress, TRUE,
                                                                        Endpoint.Interval, Endpoint.MaxPacketSize, Received, Device);
    }
    return Current->ConnectAnswer;
  }

  static EFI_STATUS EFIAPI Disconnect(USB_SMM_DEVICE *Device)
  {
    Current->Disconnected.push_back(Device);
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Received(VOID *Data, UINTN Length, VOID *Context, UINT32 Result)
  {
    const auto *Bytes = static_cast<const uint8_t *>(Data);
    // A completion without a buffer leaves Data empty but still records its Length.
    Current->Completions.push_back({Bytes != nullptr ? std::vector<uint8_t>(Bytes, Bytes + Length) : std::vector<uint8_t>{},
                                    Length, Context, Result, Current->Vp.Time.Now()});
    return EFI_SUCCESS;
  }

  static inline UsbWorldFixture *Current = nullptr;

  vp::VirtualPlatform Vp;
  vp::UsbWorld World{Vp};
  USB_SMM_CORE_PROTOCOL Core = {};
  EFI_HANDLE CoreHandle = nullptr;

  std::vector<USB_SMM_DEVICE *> Connected;
  std::vector<USB_SMM_DEVICE *> Disconnected;
  std::vector<Completion> Completions;
  EFI_STATUS ConnectAnswer = EFI_SUCCESS;
  // Keeps this value until Connect asks for a transfer.
  EFI_STATUS TransferStatus = EFI_NOT_FOUND;
  bool StartTransfers = true;
  bool ReleaseOnOsRequest = false;
  unsigned Services = 0;
};
