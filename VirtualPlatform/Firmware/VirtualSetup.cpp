// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "VirtualSetup.h"

#include <cstring>

#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// Answers setup queries from a map of option names to raw bytes. The protocol's function forwards
// each query to the current platform's object, which logs it, applies injected failures and then
// copies the stored bytes out under the caller's size limit.
constexpr unsigned NameLimit = 64; // longer names are not the module's

EFI_STATUS EFIAPI GetOption(SETUP_QUERY_PROTOCOL *This, EFI_GUID *VendorGuid, CONST CHAR16 *Name, UINTN Flags,
                            UINT16 *Size, VOID *Buffer)
{
  return VirtualPlatform::Current().Setup.Answer(This, VendorGuid, Name, Flags, Size, Buffer);
}

// Makes the map key. A null name gives an empty key, reading stops after 64 characters even
// without a NUL, and characters outside ASCII become '?'.
std::string Narrow(const CHAR16 *Name)
{
  std::string Text;
  for (unsigned i = 0; Name != nullptr && i < NameLimit && Name[i] != 0; ++i) {
    Text.push_back(Name[i] < 0x80 ? static_cast<char>(Name[i]) : '?');
  }
  return Text;
}

} // namespace

VirtualSetup::VirtualSetup()
{
  Protocol.GetOption = GetOption;
  Set("BootMode", "Bios");
}

void VirtualSetup::Set(const std::string &Name, const std::string &Value)
{
  std::vector<uint8_t> Bytes;
  // Each character becomes a low byte and a zero byte. "Bios" is stored as 42 00 69 00 6F 00 73 00
  // plus the two-byte NUL, 10 bytes.
  for (unsigned char Char : Value) {
    Bytes.push_back(Char);
    Bytes.push_back(0);
  }
  Bytes.push_back(0);
  Bytes.push_back(0);
  Options[Name] = std::move(Bytes);
}

void VirtualSetup::SetRaw(const std::string &Name, std::vector<uint8_t> Bytes)
{
  Options[Name] = std::move(Bytes);
}

void VirtualSetup::Remove(const std::string &Name)
{
  Options.erase(Name);
}

void VirtualSetup::Fail(const std::string &Name, EFI_STATUS Status)
{
  if (Status == EFI_SUCCESS) {
    Failures.erase(Name);
  } else {
    Failures[Name] = Status;
  }
}

EFI_STATUS VirtualSetup::Answer(SETUP_QUERY_PROTOCOL *This, const EFI_GUID *VendorGuid, const CHAR16 *Name,
                                UINTN Flags, UINT16 *Size, void *Buffer)
{
  const std::string Key = Narrow(Name);
  const bool OptionsGuid = VendorGuid != nullptr && SameGuid(*VendorGuid, gSetupOptionsGuid);
  // Logged before any check, so failed queries appear too; a null Size is logged as 0.
  Queries.push_back({Key, OptionsGuid, Flags, Size != nullptr ? *Size : UINT16(0), This});
  VirtualPlatform::Current().Boot.Record("setup " + Key);
  if (Size == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // FailAll wins over a failure set for one name, and both win over the lookup, so even an option
  // that was never set can be made to fail.
  if (FailAll != EFI_SUCCESS) {
    return FailAll;
  }
  if (auto Failure = Failures.find(Key); Failure != Failures.end()) {
    return Failure->second;
  }
  auto Option = Options.find(Key);
  if (!OptionsGuid || Option == Options.end()) {
    return EFI_NOT_FOUND;
  }
  const std::vector<uint8_t> &Value = Option->second;
  // With the default BootMode, a Size of 8 returns 10 and leaves Buffer untouched, so the caller
  // can retry with enough room.
  if (Value.size() > *Size) {
    *Size = static_cast<UINT16>(Value.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Value.empty()) { // an empty value has no bytes to copy (and no data pointer)
    std::memcpy(Buffer, Value.data(), Value.size());
  }
  *Size = static_cast<UINT16>(Value.size());
  return EFI_SUCCESS;
}

} // namespace vp
