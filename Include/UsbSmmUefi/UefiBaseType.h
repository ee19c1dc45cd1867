/** @file
  Base types of the UEFI/PI environment, as the module relies on them.

  Written for a freestanding x86-64 build: no C or C++ library header is
  included, so every width is spelled out with the compiler's own types.
**/
#ifndef UEFI_BASE_TYPE_H_
#define UEFI_BASE_TYPE_H_

//
// Calling convention of every function that crosses a module boundary.
// Separately built siblings call us with the UEFI (Microsoft x64) ABI, so
// the hosted build keeps it real as well.
//
#if defined(__x86_64__) || defined(_M_X64)
#define EFIAPI __attribute__((ms_abi))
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

static_assert (sizeof (UINT8) == 1 && sizeof (UINT16) == 2, "UINT8/UINT16 width");
static_assert (sizeof (UINT32) == 4 && sizeof (UINT64) == 8, "UINT32/UINT64 width");
static_assert (sizeof (UINTN) == sizeof (void *), "UINTN is pointer-sized on x64");
static_assert (sizeof (CHAR16) == 2, "CHAR16 width");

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

static_assert (sizeof (EFI_GUID) == 16, "EFI_GUID is 16 bytes");
static_assert (__builtin_offsetof (EFI_GUID, Data4) == 8, "EFI_GUID Data4 offset");

typedef struct {
  UINT64    Signature;
  UINT32    Revision;
  UINT32    HeaderSize;
  UINT32    CRC32;
  UINT32    Reserved;
} EFI_TABLE_HEADER;

static_assert (sizeof (EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER is 24 bytes");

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

static_assert (sizeof (EFI_MEMORY_TYPE) == 4 && sizeof (EFI_INTERFACE_TYPE) == 4, "enums are 32-bit");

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

#define SIGNATURE_16(A, B)        ((A) | ((B) << 8))
#define SIGNATURE_32(A, B, C, D)  (SIGNATURE_16 (A, B) | (SIGNATURE_16 (C, D) << 16))

#define OFFSET_OF(Type, Field)  __builtin_offsetof (Type, Field)
#define BASE_CR(Record, Type, Field) \
  ((Type *)((UINT8 *)(Record) - OFFSET_OF (Type, Field)))

#endif // UEFI_BASE_TYPE_H_
