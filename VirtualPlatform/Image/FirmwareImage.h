// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module as the firmware preset builds it (UsbSmmCore.efi), loaded by the
// virtual platform in place of the module linked into the process: the image
// lies in the platform's SMRAM, the SMRAM pool follows it, its hardware
// accesses fault into the platform, and its state records are found through
// the map file the linker wrote beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Image/FaultEmulation.h"
#include "Image/MapFile.h"
#include "Image/PeImage.h"
#include "Image/PhysicalAddressSpace.h"
#include "Image/SmramHeap.h"
#include "UsbSmmUefi/Uefi.h"

namespace vp {
class VirtualPlatform;
}

namespace vp::image {

class FirmwareImage {
public:
  // Where the image goes: the start of SMRAM; the SMRAM pool follows it, up
  // to the reserved SMRAM at its end.
  static constexpr uint64_t LoadAddress = PhysicalAddressSpace::Smram.Base;

  // Reads and checks Path and the map file beside it (same name, .map),
  // which must be the image's own (MapFile::Disagreement). Throws
  // std::runtime_error (PeFormatError for the image) naming the file.
  FirmwareImage(const std::string &Path, VirtualPlatform &Platform);
  ~FirmwareImage();
  FirmwareImage(const FirmwareImage &) = delete;
  FirmwareImage &operator=(const FirmwareImage &) = delete;

  // A fresh load: sections copied again, relocations applied, so every
  // record holds its load-time value.
  void Load();
  EFI_STATUS Enter(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

  // The module record Name (its source name) in the loaded image. Throws
  // std::runtime_error naming the record when the map does not list it or
  // its Size bytes do not lie in the image.
  const void *Record(const std::string &Name, size_t Size) const;
  template <typename T> const T &Record(const std::string &Name) const
  {
    return *static_cast<const T *>(Record(Name, sizeof(T)));
  }

  SmramHeap &Pool() { return *Heap; }
  // Every pool block free again: the SMM core that handed them out is gone.
  void ResetPool();
  const FaultEmulation &Faults() const { return *Emulation; }
  // Whether Address lies in the loaded image, and its name there:
  // "UsbSmmCore.efi+0x1a2c", with the map file's symbol when it lists one
  // at or below it ("UsbSmmCore.efi+0x1a2c (EhciClearUsbSts+0x2c)").
  bool HoldsCode(uint64_t Address) const;
  std::string NameCode(uint64_t Address) const;
  const std::string &Path() const { return File; }

private:
  class PlatformBus;

  std::string File;
  std::vector<uint8_t> Bytes;
  PeLayout Layout;
  MapFile Map;
  std::unique_ptr<PhysicalAddressSpace> Space; // laid out once the files have passed their checks
  std::unique_ptr<PlatformBus> Bus;
  std::unique_ptr<FaultEmulation> Emulation;
  std::unique_ptr<SmramHeap> Heap;
};

// The image the virtual platform runs, if it runs one (one at a time).
FirmwareImage *ActiveImage();

// The image that a virtual platform made from now on loads; empty: the
// module linked into the process. UsbSmmVpCreate and usbsmm-sim set it.
void SelectImage(const std::string &Path);
const std::string &SelectedImage();

} // namespace vp::image
