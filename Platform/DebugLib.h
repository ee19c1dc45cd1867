/** @file
  Assertions. A failed assertion writes "ASSERT %a(%d): %a\n" (file, line,
  expression) to the debug serial port. Assertions guard what the platform
  promises, never caller input.
**/
#ifndef PLATFORM_DEBUG_LIB_H_
#define PLATFORM_DEBUG_LIB_H_

#include "Uefi/UefiBaseType.h"

extern "C" {
VOID EFIAPI DebugAssert (CONST CHAR8 *FileName, UINTN LineNumber, CONST CHAR8 *Description);
}

#define ASSERT(Expression)                                  \
  do {                                                      \
    if (!(Expression)) {                                    \
      DebugAssert (__FILE__, __LINE__, #Expression);        \
    }                                                       \
  } while (FALSE)

#define ASSERT_EFI_ERROR(StatusParameter)                   \
  do {                                                      \
    if (EFI_ERROR (StatusParameter)) {                      \
      DebugAssert (__FILE__, __LINE__, "!EFI_ERROR (Status)"); \
    }                                                       \
  } while (FALSE)

#endif // PLATFORM_DEBUG_LIB_H_
