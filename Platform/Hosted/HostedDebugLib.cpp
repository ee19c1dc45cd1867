// SPDX-License-Identifier: BSD-2-Clause-Patent
// Assertions of the hosted build: the message goes to the debug serial port
// and the code goes on, so tests can see both the message and what follows.
#include <cstdio>

#include "Platform/DebugLib.h"
#include "Platform/IoLib.h"

extern "C" VOID EFIAPI DebugAssert(CONST CHAR8 *FileName, UINTN LineNumber, CONST CHAR8 *Description)
{
  char Message[512];
  const int Length = std::snprintf(Message, sizeof Message, "ASSERT %s(%llu): %s\n", FileName,
                                   static_cast<unsigned long long>(LineNumber), Description);
  if (Length < 0) {
    return;
  }
  if (Length >= static_cast<int>(sizeof Message)) {
    Message[sizeof Message - 2] = '\n'; // a cut message still ends its line
  }
  for (int i = 0; i < Length && i < static_cast<int>(sizeof Message) - 1; ++i) {
    IoWrite8(0x3F8, static_cast<UINT8>(Message[i]));
  }
}
