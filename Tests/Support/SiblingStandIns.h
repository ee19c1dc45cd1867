// SPDX-License-Identifier: BSD-2-Clause-Patent
// Stand-ins for the sibling host-controller and bus drivers, as far as the
// core's controller loops call them: HcBinding Supported/Start/Stop filling
// HcTable entries with fake host-controller records, and BusBinding
// Start/Stop. Every call is recorded with the controller index and phase
// the core showed at that moment. The controllers' operational registers
// lie in an MMIO region that records every write; each controller's
// configuration space holds a command register with memory space on and a
// BAR0 at its operational base, which a test may change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PciSpace.h"
#include "UsbSmmCoreProtocol.h"
#include "VirtualPlatform.h"

class SiblingStandIns {
public:
  static constexpr uint64_t OperationalBase0 = 0xFE800000; // controller i at + i * OperationalStride
  static constexpr uint64_t OperationalStride = 0x1000;
  static constexpr unsigned RecordBytes = 256;

  explicit SiblingStandIns(vp::VirtualPlatform &Vp);
  ~SiblingStandIns();
  SiblingStandIns(const SiblingStandIns &) = delete;
  SiblingStandIns &operator=(const SiblingStandIns &) = delete;

  // Fills HcBinding (Supported, Start, Stop) and BusBinding (Start, Stop) of
  // the installed core protocol; false when it is not installed.
  bool Attach();
  USB_SMM_CORE_PROTOCOL *Core = nullptr;

  struct Call {
    std::string What; // "hc.supported", "hc.start", "hc.stop", "bus.start", "bus.stop"
    const void *This;
    EFI_HANDLE Handle;
    UINTN Controller; // CurrentController at the call
    UINT64 Phase;     // ControllerPhase at the call
  };
  std::vector<Call> Calls;
  std::vector<std::string> Names() const; // the What of every call, in order

  struct RegisterWrite {
    unsigned Controller;
    uint64_t Offset; // from the controller's operational base
    unsigned Width;
    uint32_t Value;
  };
  std::vector<RegisterWrite> OperationalWrites;

  // Per controller index: what Supported answers, and whether Start fills
  // the HcTable entry.
  EFI_STATUS SupportedAnswer[UsbSmmMaxHostControllers] = {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS};
  bool StartFillsEntry[UsbSmmMaxHostControllers] = {true, true, true, true};
  std::function<void()> OnSupported; // runs inside each Supported call

  EFI_HANDLE ControllerHandle(unsigned Index) { return &HandleTokens[Index]; }
  void *PortChangeContext(unsigned Index) { return &ContextTokens[Index]; }
  uint8_t *Record(unsigned Index) { return Records[Index]; }
  static uint32_t OperationalBase(unsigned Index) { return static_cast<uint32_t>(OperationalBase0 + Index * OperationalStride); }
  static uint64_t LegacySupportAddress(unsigned Index) { return 0xE8000 + 0x1000 * Index + 0x60; }
  static uint64_t PciAddress(unsigned Index) { return 0xE8000 + 0x1000 * Index; }
  vp::ConfigBytes &Config(unsigned Index) { return Functions[Index].Bytes; }

private:
  struct PlainFunction : vp::PciFunction {
    uint32_t ReadConfig(unsigned Register, unsigned Width) override { return Bytes.Read(Register, Width); }
    void WriteConfig(unsigned Register, unsigned Width, uint32_t Value) override { Bytes.Write(Register, Width, Value); }
    vp::ConfigBytes Bytes;
  };

  static EFI_STATUS EFIAPI HcSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
  static EFI_STATUS EFIAPI HcStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
  static EFI_STATUS EFIAPI HcStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *);
  static EFI_STATUS EFIAPI BusStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
  static EFI_STATUS EFIAPI BusStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *);
  void Log(const char *What, const void *This, EFI_HANDLE Handle);

  uint8_t HandleTokens[UsbSmmMaxHostControllers] = {};
  uint8_t ContextTokens[UsbSmmMaxHostControllers] = {};
  alignas(8) uint8_t Records[UsbSmmMaxHostControllers][RecordBytes] = {};
  PlainFunction Functions[UsbSmmMaxHostControllers];
  vp::VirtualPlatform &Platform;
};
