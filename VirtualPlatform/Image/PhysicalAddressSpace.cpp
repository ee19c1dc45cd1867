// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Image/PhysicalAddressSpace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#ifndef MAP_FIXED_NOREPLACE
// Maps the platform's address ranges into the process at their own numeric addresses, so that a
// physical address serves directly as a pointer. The constructor picks the ranges for the layout,
// maps them in turn and records each in Mapped, which the destructor unmaps. If one range cannot
// be had at its exact address, those already mapped are given back and the constructor throws.
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace vp::image {

namespace {

// Decided at compile time. The feature test sits in a nested condition because a compiler without
// __has_feature could not parse it on the same line.
bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::string Describe(const AddressRange &Range)
{
  char Text[64];
  // Prints the last address inclusively: base 0x80000000 with size 0x80000000 reads
  // 0x80000000-0xffffffff.
  std::snprintf(Text, sizeof Text, "0x%llx-0x%llx", static_cast<unsigned long long>(Range.Base),
                static_cast<unsigned long long>(Range.Base + Range.Size - 1));
  return Text;
}

} // namespace

PhysicalAddressSpace::PhysicalAddressSpace(Layout Which)
{
  if (Which == Layout::Image && UnderSanitizer()) {
    throw std::runtime_error("image mode does not run under a sanitizer: its shadow memory lies where the "
                             "platform's device windows are");
  }
  // Page 0 is never mappable in a process; the rest of the first MiB is
  // reserved so that nothing else lands there.
  const uint64_t Page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  struct Part {
    AddressRange Range;
    int Protection;
  };
  const std::vector<Part> Parts = Which == Layout::Image ? std::vector<Part>{
                                                             {{Page, LowMemory.Size - Page}, PROT_NONE},
                                                             {DeviceWindows, PROT_NONE},
                                                             {NormalRam, PROT_READ | PROT_WRITE},
                                                             {Smram, PROT_READ | PROT_WRITE},
                                                           }
                                                         : std::vector<Part>{
                                                             {NormalRam, PROT_READ | PROT_WRITE},
                                                             {HostedSmram, PROT_READ | PROT_WRITE},
                                                           };
  for (const Part &Each : Parts) {
    // An occupied range makes the call fail, where plain MAP_FIXED would silently replace the
    // mapping there. MAP_NORESERVE avoids reserving swap for these large ranges.
    void *Memory = mmap(At(Each.Range.Base), Each.Range.Size, Each.Protection,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    // A kernel that does not know the no-replace flag takes the address as a mere hint, so the
    // result is compared too.
    if (Memory == MAP_FAILED || Memory != At(Each.Range.Base)) {
      // Saved before the munmap calls below, which may overwrite errno.
      const int Error = errno;
      if (Memory != MAP_FAILED) {
        munmap(Memory, Each.Range.Size);
      }
      // The destructor does not run when a constructor throws, so earlier ranges are released
      // here.
      for (const AddressRange &Done : Mapped) {
        munmap(At(Done.Base), Done.Size);
      }
      Mapped.clear();
      throw std::runtime_error("cannot lay out physical memory " + Describe(Each.Range) + " in the process: " +
                               std::strerror(Error));
    }
    Mapped.push_back(Each.Range);
  }
}

PhysicalAddressSpace::~PhysicalAddressSpace()
{
  // Pointers obtained through At into these ranges are invalid from here on.
  for (const AddressRange &Range : Mapped) {
    munmap(At(Range.Base), Range.Size);
  }
}

} // namespace vp::image
