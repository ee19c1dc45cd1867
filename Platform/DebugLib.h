// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Assertions. A failed assertion writes "ASSERT %a(%d): %a\n" (file, line,
  expression) to the debug serial port. Assertions guard the module's own
  invariants only, never what the OS, a device, a sibling driver or the
  platform hands in: a platform whose assertion handler halts would hang
  in SMM.
**/
#ifndef PLATFORM_DEBUG_LIB_H_
#define PLATFORM_DEBUG_LIB_H_

#include "UsbSmmUefi/UefiBaseType.h"

extern "C" {
/** Reports a failed assertion: writes FileName, LineNumber and Description
    (the expression) to the debug port; what follows (return, halt) is the
    platform's choice. Called through ASSERT, never directly. **/
VOID EFIAPI DebugAssert (CONST CHAR8 *FileName, UINTN LineNumber, CONST CHAR8 *Description);
}

//
// A release build defines USBSMM_NO_ASSERTIONS (an EDK II build its
// MDEPKG_NDEBUG): the checks compile out, yet the expressions stay
// type-checked and their variables count as used.
//
#if defined(USBSMM_NO_ASSERTIONS) || defined(MDEPKG_NDEBUG)

#define ASSERT(Expression)                                  \
  do {                                                      \
    if (FALSE) {                                            \
      (VOID)(Expression);                                   \
    }                                                       \
  } while (FALSE)

#define ASSERT_EFI_ERROR(StatusParameter)                   \
  do {                                                      \
    if (FALSE) {                                            \
      (VOID)(StatusParameter);                              \
    }                                                       \
  } while (FALSE)

#else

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

#endif

#endif // PLATFORM_DEBUG_LIB_H_
