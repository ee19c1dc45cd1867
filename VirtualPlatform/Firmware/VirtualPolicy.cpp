// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "VirtualPolicy.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "VirtualPlatform.h"

namespace vp {

namespace {

// PciRoot(0)/Pci(Device,Function)/End: 12 + 6 + 4 = 22 bytes.
void WritePciPath(uint8_t *Path, uint8_t Device, uint8_t Function)
{
  // Each node starts with type, subtype and a two-byte length, low byte first, hence 12, 0.
  const uint8_t Acpi[12] = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}; // PNP0A03, UID 0
  // Function comes before device: for Pci(0x1F,0) the last two bytes are 00 1F.
  const uint8_t Pci[6] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, Function, Device};
  const uint8_t End[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  std::memcpy(Path, Acpi, sizeof Acpi);
  std::memcpy(Path + 12, Pci, sizeof Pci);
  // Offset 18 is 12 + 6, right behind the PCI node.
  std::memcpy(Path + 18, End, sizeof End);
}

VirtualPolicy &Policy() { return VirtualPlatform::Current().Policy; }

VOID *EFIAPI GetConfiguration()
{
  VirtualPlatform::Current().Boot.Record("policy configuration");
  // Hands out the live block, not a copy, so later changes to it are visible through the returned
  // pointer.
  return Policy().NullConfiguration ? nullptr : &Policy().Block;
}

VOID *EFIAPI GetControllerDescriptors()
{
  VirtualPlatform::Current().Boot.Record("policy controllers");
  return Policy().NullDescriptors ? nullptr : Policy().Descriptors;
}

} // namespace

VirtualPolicy::VirtualPolicy()
{
  // The block's bytes the module only copies carry a pattern, so a short or
  // shifted copy shows.
  auto *Bytes = reinterpret_cast<uint8_t *>(&Block);
  // Runs before any field is set, or it would overwrite them. Byte 0 becomes 0xA0, byte 1 0xA1 and
  // byte 0x10 0xB0.
  for (unsigned i = 0; i < sizeof Block; ++i) {
    Bytes[i] = static_cast<uint8_t>(0xA0 ^ i);
  }
  // Clears the pattern here, which would otherwise read as device ids.
  std::memset(Block.AllowedDeviceIds, 0, sizeof Block.AllowedDeviceIds);
  SetPolicyIds(0, 0, 0);
  WritePciPath(KbcTrapPath, 0x1F, 0);
  WritePciPath(HcSmiPath, 0x1D, 0);
  // Both pointers lead into this object's own arrays, so the paths live exactly as long as the
  // policy.
  Block.KbcTrapDevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(KbcTrapPath);
  Block.HcSmiDevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(HcSmiPath);

  const uint64_t Addresses[PolicyControllerCount] = {Ehci1Address, Ehci2Address};
  for (unsigned i = 0; i < PolicyControllerCount; ++i) {
    // The first descriptor gets 29 << 15 = 0xE8000, the second 26 << 15 = 0xD0000.
    Descriptors[i].Data[0] = Addresses[i];
    std::memset(Descriptors[i].Reserved, 0xEE, sizeof Descriptors[i].Reserved); // not the module's
  }
  Protocol.GetConfiguration = GetConfiguration;
  Protocol.GetControllerDescriptors = GetControllerDescriptors;
}

void VirtualPolicy::SetAllowedDeviceIds(const std::vector<uint32_t> &Ids)
{
  // Checked before anything is cleared, so a list that is too long throws and leaves the old one
  // in place.
  if (Ids.size() > AllowedDeviceIdCount) {
    throw std::invalid_argument("the allow-list holds at most 10 device ids");
  }
  // Clearing first keeps ids of a longer earlier list from surviving: after three ids, setting one
  // leaves slots 1 and 2 zero.
  std::memset(Block.AllowedDeviceIds, 0, sizeof Block.AllowedDeviceIds);
  std::copy(Ids.begin(), Ids.end(), Block.AllowedDeviceIds);
}

void VirtualPolicy::SetPolicyIds(uint32_t A0, uint32_t A1, uint32_t B)
{
  Block.PolicyIdA[0] = A0;
  Block.PolicyIdA[1] = A1;
  Block.PolicyIdB = B;
}

} // namespace vp
