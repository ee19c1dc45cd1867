// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  SETUP_QUERY_PROTOCOL: the platform firmware's boot-services protocol that
  reads setup options as CHAR16 strings. Only entry 1 is used.
**/
#ifndef SETUP_QUERY_H_
#define SETUP_QUERY_H_

#include "UsbSmmUefi/Uefi.h"

typedef struct _SETUP_QUERY_PROTOCOL SETUP_QUERY_PROTOCOL;

/**
  Reads the option Name of the option set VendorGuid.

  @param[in]      Flags   Always 0.
  @param[in, out] Size    In: the bytes of Buffer. Out: the bytes of the value.

  @retval EFI_SUCCESS           Buffer holds the value, a NUL-terminated CHAR16 string.
  @retval EFI_NOT_FOUND         No such option.
  @retval EFI_BUFFER_TOO_SMALL  The value does not fit; *Size is what it needs.
**/
typedef EFI_STATUS (EFIAPI *SETUP_QUERY_GET_OPTION) (
  IN SETUP_QUERY_PROTOCOL  *This,
  IN EFI_GUID              *VendorGuid,
  IN CONST CHAR16          *Name,
  IN UINTN                 Flags,
  IN OUT UINT16            *Size,
  OUT VOID                 *Buffer
  );

struct _SETUP_QUERY_PROTOCOL {
  VOID                      *PlatformEntry0;
  SETUP_QUERY_GET_OPTION    GetOption;         // entry 1
};

static_assert (OFFSET_OF (SETUP_QUERY_PROTOCOL, GetOption) == 8, "setup query entry 1");

#endif // SETUP_QUERY_H_
