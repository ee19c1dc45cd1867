// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  USB_PLATFORM_POLICY_PROTOCOL: the platform firmware's boot-services
  protocol that hands the module its configuration block and the
  descriptors of the two host controllers known at boot. A table of
  function pointers called with no arguments; only entries 4 and 7 are
  used, the others are the platform's own.
**/
#ifndef USB_PLATFORM_POLICY_H_
#define USB_PLATFORM_POLICY_H_

#include "UsbSmmUefi/Uefi.h"

typedef VOID *(EFIAPI *USB_PLATFORM_POLICY_GET_DATA) (VOID);

typedef struct {
  VOID                            *PlatformEntries0[4];
  // Entry 4: the 288-byte configuration block (PLATFORM_CONFIG layout).
  USB_PLATFORM_POLICY_GET_DATA    GetConfiguration;
  VOID                            *PlatformEntries5[2];
  // Entry 7: two consecutive 48-byte controller descriptors.
  USB_PLATFORM_POLICY_GET_DATA    GetControllerDescriptors;
} USB_PLATFORM_POLICY_PROTOCOL;

static_assert (OFFSET_OF (USB_PLATFORM_POLICY_PROTOCOL, GetConfiguration) == 8 * 4, "policy entry 4");
static_assert (OFFSET_OF (USB_PLATFORM_POLICY_PROTOCOL, GetControllerDescriptors) == 8 * 7, "policy entry 7");

// The policy describes the two controllers known at boot.
constexpr UINTN  PolicyControllerCount = 2;

#endif // USB_PLATFORM_POLICY_H_
