// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Base types of the UEFI/PI environment, as the module relies on them.

  Written for a freestanding x86-64 build: no C or C++ library header is
  included, so every width is spelled out with the compiler's own types.
**/
#ifndef UEFI_BASE_TYPE_H_
#define UEFI_BASE_TYPE_H_

//
// Inside an EDK II build AutoGen.h, force-included ahead of every source,
// has brought in MdePkg's Base.h. Then MdePkg's definitions are the ones of
// every shared type, GUID and macro, and this layer adds only what MdePkg
// lacks (the module's own protocols). Everywhere else (the hosted test bench,
// the bare-target and firmware-image builds) the layer defines them itself.
// This is the one switch between the two; the layer's headers test it, the
// module's sources never do.
//
#if defined(__BASE_H__)
#define USB_SMM_UEFI_FROM_MDEPKG  1
#else
#define USB_SMM_UEFI_FROM_MDEPKG  0
#endif

#if USB_SMM_UEFI_FROM_MDEPKG
#include <PiSmm.h>
#else
//
// Calling convention of every function that crosses a module boundary.
// Separately built siblings call us with the UEFI (Microsoft x64) ABI, so
// the hosted build keeps it real as well.
//
#if defined(__x86_64__) || defined(_M_X64)
#define EFIAPI __attribute__ ((ms_abi))
#else
#define EFIAPI
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

typedef unsigned char       UINT8;
typedef unsigned short      UINT16;
typedef unsigned int        UINT32;
typedef unsigned long long  UINT64;
typedef signed char         INT8;
typedef short               INT16;
typedef int                 INT32;
typedef long long           INT64;
typedef UINT64              UINTN;
typedef INT64               INTN;
typedef UINT8               BOOLEAN;
typedef char                CHAR8;
typedef char16_t            CHAR16;
typedef void                VOID;

#define TRUE   ((BOOLEAN)1)
#define FALSE  ((BOOLEAN)0)
#ifndef NULL
#define NULL   nullptr
#endif

typedef UINTN  EFI_STATUS;
typedef VOID   *EFI_HANDLE;
typedef VOID   *EFI_EVENT;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINTN  EFI_TPL;

typedef struct {
  UINT32    Data1;
  UINT16    Data2;
  UINT16    Data3;
  UINT8     Data4[8];
} EFI_GUID;

typedef struct {
  UINT64    Signature;
  UINT32    Revision;
  UINT32    HeaderSize;
  UINT32    CRC32;
  UINT32    Reserved;
} EFI_TABLE_HEADER;

typedef enum {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiMaxMemoryType = 16
} EFI_MEMORY_TYPE;

typedef enum {
  EFI_NATIVE_INTERFACE
} EFI_INTERFACE_TYPE;

typedef enum {
  AllHandles,
  ByRegisterNotify,
  ByProtocol
} EFI_LOCATE_SEARCH_TYPE;

//
// Status codes. The top bit marks an error.
//
#define MAX_BIT            0x8000000000000000ULL
#define ENCODE_ERROR(Code) ((EFI_STATUS)(MAX_BIT | (Code)))
#define EFI_ERROR(Status)  (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_SUCCESS            ((EFI_STATUS)0)
#define EFI_INVALID_PARAMETER  ENCODE_ERROR (2)
#define EFI_UNSUPPORTED        ENCODE_ERROR (3)
#define EFI_BUFFER_TOO_SMALL   ENCODE_ERROR (5)
#define EFI_DEVICE_ERROR       ENCODE_ERROR (7)
#define EFI_OUT_OF_RESOURCES   ENCODE_ERROR (9)
#define EFI_NOT_FOUND          ENCODE_ERROR (14)
#define EFI_TIMEOUT            ENCODE_ERROR (18)
// Returned by an SMI handler for an SMI that is not its own.
#define EFI_INTERRUPT_PENDING  ((EFI_STATUS)0xA000000000000000ULL)
// The two warnings an SMI handler may also return: its source still
// pending, or quiesced by the handler. With EFI_SUCCESS and
// EFI_INTERRUPT_PENDING they are all the SMM core's dispatcher accepts.
#define EFI_WARN_INTERRUPT_SOURCE_PENDING   ((EFI_STATUS)0x2000000000000000ULL)
#define EFI_WARN_INTERRUPT_SOURCE_QUIESCED  ((EFI_STATUS)0x2000000000000001ULL)

#define SIGNATURE_16(A, B)        ((A) | ((B) << 8))
#define SIGNATURE_32(A, B, C, D)  (SIGNATURE_16 (A, B) | (SIGNATURE_16 (C, D) << 16))

#define OFFSET_OF(Type, Field)  __builtin_offsetof(Type, Field)
#define BASE_CR(Record, Type, Field) \
  ((Type *)(((UINT8 *)(Record)) - OFFSET_OF (Type, Field)))
#endif // USB_SMM_UEFI_FROM_MDEPKG

static_assert (sizeof (UINT8) == 1 && sizeof (UINT16) == 2, "UINT8/UINT16 width");
static_assert (sizeof (UINT32) == 4 && sizeof (UINT64) == 8, "UINT32/UINT64 width");
static_assert (sizeof (UINTN) == sizeof (void *), "UINTN is pointer-sized on x64");
static_assert (sizeof (CHAR16) == 2, "CHAR16 width");
static_assert (sizeof (EFI_GUID) == 16, "EFI_GUID is 16 bytes");
static_assert (__builtin_offsetof(EFI_GUID, Data4) == 8, "EFI_GUID Data4 offset");
static_assert (sizeof (EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER is 24 bytes");
static_assert (sizeof (EFI_MEMORY_TYPE) == 4 && sizeof (EFI_INTERFACE_TYPE) == 4, "enums are 32-bit");
static_assert (EFI_INTERRUPT_PENDING == 0xA000000000000000ULL, "EFI_INTERRUPT_PENDING");

//
// A CHAR16 string made from a u"" literal, as a constant of static storage:
//
//   constexpr auto  mBootModeName = Char16String (u"BootMode");
//   ... mBootModeName.Text ...
//
// CHAR16 is char16_t in this layer's own definitions and unsigned short in
// MdePkg's, where a u"" literal does not convert to CONST CHAR16 *. The copy
// made here is a CHAR16 array in both, built at compile time.
//
template <UINTN Length>
struct CHAR16_STRING {
  CHAR16    Text[Length];
};

template <UINTN Length>
constexpr CHAR16_STRING<Length>
Char16String (
  const char16_t  (&Literal)[Length]
  )
{
  CHAR16_STRING<Length> String = {};

  for (UINTN Index = 0; Index < Length; Index++) {
    String.Text[Index] = (CHAR16)Literal[Index];
  }
  return String;
}

#endif // UEFI_BASE_TYPE_H_
