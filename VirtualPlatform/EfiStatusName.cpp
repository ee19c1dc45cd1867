#include "EfiStatusName.h"

#include <cstdio>

namespace vp {

namespace {

struct NamedStatus {
  EFI_STATUS Status;
  const char *Name;
};

constexpr NamedStatus Names[] = {
  {EFI_SUCCESS, "EFI_SUCCESS"},
  {ENCODE_ERROR(1), "EFI_LOAD_ERROR"},
  {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
  {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
  {ENCODE_ERROR(4), "EFI_BAD_BUFFER_SIZE"},
  {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
  {ENCODE_ERROR(6), "EFI_NOT_READY"},
  {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
  {ENCODE_ERROR(8), "EFI_WRITE_PROTECTED"},
  {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
  {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
  {ENCODE_ERROR(15), "EFI_ACCESS_DENIED"},
  {EFI_TIMEOUT, "EFI_TIMEOUT"},
  {ENCODE_ERROR(20), "EFI_ALREADY_STARTED"},
  {ENCODE_ERROR(21), "EFI_ABORTED"},
  {0xA000000000000000ULL, "EFI_INTERRUPT_PENDING"},
};

} // namespace

std::string EfiStatusName(EFI_STATUS Status)
{
  for (const NamedStatus &Entry : Names) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Status));
  return Text;
}

} // namespace vp
