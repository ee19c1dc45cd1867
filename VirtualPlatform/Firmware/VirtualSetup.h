// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform firmware's SETUP_QUERY_PROTOCOL: setup options by name,
// answered as NUL-terminated CHAR16 strings. Default: "BootMode" = "Bios".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SetupQuery.h"

namespace vp {

class VirtualSetup {
public:
  VirtualSetup();
  VirtualSetup(const VirtualSetup &) = delete;
  VirtualSetup &operator=(const VirtualSetup &) = delete;

  bool Present = true; // false: the protocol is not installed

  // The option's value as a CHAR16 string with its NUL (ASCII widened).
  void Set(const std::string &Name, const std::string &Value);
  // Exactly these bytes, NUL or not: e.g. 62 bytes with no terminator.
  void SetRaw(const std::string &Name, std::vector<uint8_t> Bytes);
  void Remove(const std::string &Name);
  // Injected: every query of Name answers Status (EFI_SUCCESS clears it).
  void Fail(const std::string &Name, EFI_STATUS Status);
  EFI_STATUS FailAll = EFI_SUCCESS; // injected: every query answers this

  // The queries as the module made them.
  struct Query {
    std::string Name;
    bool OptionsGuid; // VendorGuid was gSetupOptionsGuid
    UINTN Flags;
    UINT16 SizeIn;
    const void *This;
  };
  std::vector<Query> Queries;

  EFI_STATUS Answer(SETUP_QUERY_PROTOCOL *This, const EFI_GUID *VendorGuid, const CHAR16 *Name, UINTN Flags,
                    UINT16 *Size, void *Buffer);

  SETUP_QUERY_PROTOCOL Protocol = {};

private:
  std::map<std::string, std::vector<uint8_t>> Options;
  std::map<std::string, EFI_STATUS> Failures;
};

} // namespace vp
