// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Memory copy, fill and compare, the CHAR16 string compare, and the C
  memory functions that the compiler calls on its own for structure copies
  and zeroing (memcpy, memset, and memmove and memcmp for good measure):
  nothing else in the image provides them.

  The copies and fills are single string instructions, which the compiler
  cannot turn back into calls of the functions they implement.
**/
#include "Platform/BaseMemoryLib.h"

namespace {

VOID
CopyForward (
  VOID        *Destination,
  CONST VOID  *Source,
  UINTN       Length
  )
{
  __asm__ __volatile__("rep movsb"
                       : "+D"(Destination), "+S"(Source), "+c"(Length)
                       :
                       : "memory");
}

// Copies from the last byte down, for a destination that overlaps the end
// of its source.
VOID
CopyBackward (
  VOID        *Destination,
  CONST VOID  *Source,
  UINTN       Length
  )
{
  VOID        *Last       = (UINT8 *)Destination + Length - 1;
  CONST VOID  *SourceLast = (CONST UINT8 *)Source + Length - 1;

  __asm__ __volatile__("std\n\trep movsb\n\tcld"
                       : "+D"(Last), "+S"(SourceLast), "+c"(Length)
                       :
                       : "memory");
}

VOID
Fill (
  VOID   *Buffer,
  UINTN  Length,
  UINT8  Value
  )
{
  __asm__ __volatile__("rep stosb"
                       : "+D"(Buffer), "+c"(Length)
                       : "a"(Value)
                       : "memory");
}

VOID
Move (
  VOID        *Destination,
  CONST VOID  *Source,
  UINTN       Length
  )
{
  if (Length == 0 || Destination == Source) {
    return;
  }
  if (((UINTN)Destination - (UINTN)Source) < Length) {
    CopyBackward (Destination, Source, Length);
  } else {
    CopyForward (Destination, Source, Length);
  }
}

INTN
Compare (
  CONST VOID  *First,
  CONST VOID  *Second,
  UINTN       Length
  )
{
  CONST UINT8  *Left  = (CONST UINT8 *)First;
  CONST UINT8  *Right = (CONST UINT8 *)Second;

  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return (INTN)Left[Index] - (INTN)Right[Index];
    }
  }
  return 0;
}

} // namespace

extern "C" {

VOID *
EFIAPI
CopyMem (VOID *Destination, CONST VOID *Source, UINTN Length)
{
  Move (Destination, Source, Length);
  return Destination;
}

VOID *
EFIAPI
SetMem (VOID *Buffer, UINTN Length, UINT8 Value)
{
  Fill (Buffer, Length, Value);
  return Buffer;
}

VOID *
EFIAPI
ZeroMem (VOID *Buffer, UINTN Length)
{
  Fill (Buffer, Length, 0);
  return Buffer;
}

INTN
EFIAPI
CompareMem (CONST VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length)
{
  return Compare (DestinationBuffer, SourceBuffer, Length);
}

INTN
EFIAPI
StrCmp (CONST CHAR16 *FirstString, CONST CHAR16 *SecondString)
{
  while (*FirstString != 0 && *FirstString == *SecondString) {
    ++FirstString;
    ++SecondString;
  }
  return (INTN)*FirstString - (INTN)*SecondString;
}

//
// What the compiler calls, in the target's C convention (on this target the
// same as EFIAPI).
//
void *
memcpy (void *Destination, const void *Source, UINTN Length)
{
  CopyForward (Destination, Source, Length);
  return Destination;
}

void *
memmove (void *Destination, const void *Source, UINTN Length)
{
  Move (Destination, Source, Length);
  return Destination;
}

void *
memset (void *Buffer, int Value, UINTN Length)
{
  Fill (Buffer, Length, (UINT8)Value);
  return Buffer;
}

int
memcmp (const void *First, const void *Second, UINTN Length)
{
  return (int)Compare (First, Second, Length);
}

} // extern "C"
