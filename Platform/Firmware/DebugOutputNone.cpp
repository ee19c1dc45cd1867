// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The release image's debug output: none. Its assertions are compiled out,
  and the seam's own messages go nowhere.
**/
#include "FirmwareSeam.h"

VOID
FirmwareDebugWrite (
  IN CONST CHAR8  *Text,
  IN UINTN        Length
  )
{
  (VOID)Text;
  (VOID)Length;
}
