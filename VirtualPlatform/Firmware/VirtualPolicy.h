// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform firmware's USB_PLATFORM_POLICY_PROTOCOL: the configuration
// block with its two device paths, allow-list and policy ids, and the
// descriptors of the two EHCI controllers known at boot. Tests change any
// of it before the module is loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "PlatformConfig.h"
#include "UsbPlatformPolicy.h"
#include "UsbSmmCoreProtocol.h"

namespace vp {

class VirtualPolicy {
public:
  // PCI Express addresses (window offsets) of the two EHCI controllers.
  static constexpr uint64_t Ehci1Address = (29ULL << 15); // bus 0, device 29, function 0
  static constexpr uint64_t Ehci2Address = (26ULL << 15); // bus 0, device 26, function 0
  static constexpr unsigned PathBytes = 32;               // room for a path longer than the module copies

  VirtualPolicy();
  VirtualPolicy(const VirtualPolicy &) = delete;
  VirtualPolicy &operator=(const VirtualPolicy &) = delete;

  bool Present = true;            // false: the protocol is not installed
  bool NullConfiguration = false; // injected: entry 4 returns NULL
  bool NullDescriptors = false;   // injected: entry 7 returns NULL

  // What entry 4 returns. Its device-path pointers name the two paths below
  // and are also what the platform's hardware raises its USB-legacy SMIs
  // for: the KBC trap source and the EHCI legacy-support source.
  PLATFORM_CONFIG Block = {};
  uint8_t KbcTrapPath[PathBytes] = {}; // PciRoot(0)/Pci(0x1F,0): the LPC bridge's port traps
  uint8_t HcSmiPath[PathBytes] = {};   // PciRoot(0)/Pci(0x1D,0): the EHCI legacy-support SMI
  // What entry 7 returns. Data[0] of each is the controller's PCI Express
  // address; the rest is the host-controller driver's.
  USB_SMM_CONTROLLER_DESCRIPTOR Descriptors[PolicyControllerCount] = {};

  void SetAllowedDeviceIds(const std::vector<uint32_t> &Ids);
  void SetPolicyIds(uint32_t A0, uint32_t A1, uint32_t B);

  const EFI_DEVICE_PATH_PROTOCOL *KbcTrapSource() const { return Block.KbcTrapDevicePath; }
  const EFI_DEVICE_PATH_PROTOCOL *HcSmiSource() const { return Block.HcSmiDevicePath; }

  USB_PLATFORM_POLICY_PROTOCOL Protocol = {};
};

} // namespace vp
