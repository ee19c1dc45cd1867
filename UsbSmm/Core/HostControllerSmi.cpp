/** @file
  Servicing of the host controllers' legacy-support SMIs.

  Not built yet: the legacy-support SMIs are let pass untouched until the
  host-controller servicing arrives with its own change.
**/
#include "UsbSmmCore.h"

VOID
ServiceHostControllers (
  VOID
  )
{
}
