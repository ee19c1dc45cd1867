// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "EfiStatusName.h"

#include <cctype>
#include <cstdio>

namespace vp {

namespace {

// Translates EFI status values to names and back through one table that both directions scan from
// the top. A value missing from the table becomes hex text, while an unknown word yields no value,
// so the hex form cannot be read back here.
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
  {ENCODE_ERROR(10), "EFI_VOLUME_CORRUPTED"},
  {ENCODE_ERROR(11), "EFI_VOLUME_FULL"},
  {ENCODE_ERROR(12), "EFI_NO_MEDIA"},
  {ENCODE_ERROR(13), "EFI_MEDIA_CHANGED"},
  {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
  {ENCODE_ERROR(15), "EFI_ACCESS_DENIED"},
  {ENCODE_ERROR(16), "EFI_NO_RESPONSE"},
  {ENCODE_ERROR(17), "EFI_NO_MAPPING"},
  {EFI_TIMEOUT, "EFI_TIMEOUT"},
  {ENCODE_ERROR(19), "EFI_NOT_STARTED"},
  {ENCODE_ERROR(20), "EFI_ALREADY_STARTED"},
  {ENCODE_ERROR(21), "EFI_ABORTED"},
  {ENCODE_ERROR(22), "EFI_ICMP_ERROR"},
  {ENCODE_ERROR(23), "EFI_TFTP_ERROR"},
  {ENCODE_ERROR(24), "EFI_PROTOCOL_ERROR"},
  {ENCODE_ERROR(25), "EFI_INCOMPATIBLE_VERSION"},
  {ENCODE_ERROR(26), "EFI_SECURITY_VIOLATION"},
  {ENCODE_ERROR(27), "EFI_CRC_ERROR"},
  {ENCODE_ERROR(28), "EFI_END_OF_MEDIA"},
  {ENCODE_ERROR(31), "EFI_END_OF_FILE"},
  {ENCODE_ERROR(32), "EFI_INVALID_LANGUAGE"},
  {ENCODE_ERROR(33), "EFI_COMPROMISED_DATA"},
  {EFI_INTERRUPT_PENDING, "EFI_INTERRUPT_PENDING"},
  {EFI_WARN_INTERRUPT_SOURCE_PENDING, "EFI_WARN_INTERRUPT_SOURCE_PENDING"},
  {EFI_WARN_INTERRUPT_SOURCE_QUIESCED, "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"},
  {1, "EFI_WARN_UNKNOWN_GLYPH"},
  {2, "EFI_WARN_DELETE_FAILURE"},
  {3, "EFI_WARN_WRITE_FAILURE"},
  {4, "EFI_WARN_BUFFER_TOO_SMALL"},
  {5, "EFI_WARN_STALE_DATA"},
};

bool SameName(const std::string &Text, const char *Name)
{
  size_t i = 0;
  for (; i < Text.size() && Name[i] != '\0'; ++i) {
    // The cast matters: toupper is undefined for a negative char other than EOF.
    if (std::toupper(static_cast<unsigned char>(Text[i])) != Name[i]) {
      return false;
    }
  }
  // Both strings must end together. "EFI_NOT" runs out at i = 7 while "EFI_NOT_FOUND" still has
  // '_', so a mere prefix does not match.
  return i == Text.size() && Name[i] == '\0';
}

} // namespace

std::string EfiStatusName(EFI_STATUS Status)
{
  for (const NamedStatus &Entry : Names) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  // The longest text is "0x", 16 hex digits and the NUL, 19 bytes.
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Status));
  return Text;
}

std::optional<EFI_STATUS> EfiStatusValue(const std::string &Name)
{
  for (const NamedStatus &Entry : Names) {
    if (SameName(Name, Entry.Name)) {
      return Entry.Status;
    }
  }
  return std::nullopt;
}

} // namespace vp
