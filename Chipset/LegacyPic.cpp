// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Every access of the module to the host's 8259 interrupt controllers.
**/
#include "Chipset/LegacyPic.h"
#include "Platform/IoLib.h"

namespace {

enum : UINT16 {
  PicMasterCommand = 0x20,
  PicSlaveCommand  = 0xA0,
  PicSlaveMask     = 0xA1,
};

enum : UINT8 {
  PicOcw3ReadIsr   = 0x0B,   // OCW3: the next command-port read returns the in-service register
  PicMasterIrq1Bit = 0x02,
  PicSlaveIrq12Bit = 0x10,   // IRQ12 is line 4 of the slave
};

} // namespace

BOOLEAN
LegacyPicIrq1InService (
  VOID
  )
{
  IoWrite8 (PicMasterCommand, PicOcw3ReadIsr);
  return (IoRead8 (PicMasterCommand) & PicMasterIrq1Bit) != 0;
}

BOOLEAN
LegacyPicIrq12InService (
  VOID
  )
{
  IoWrite8 (PicSlaveCommand, PicOcw3ReadIsr);
  return (IoRead8 (PicSlaveCommand) & PicSlaveIrq12Bit) != 0;
}

VOID
LegacyPicUnmaskIrq12 (
  VOID
  )
{
  IoWrite8 (PicSlaveMask, (UINT8)(IoRead8 (PicSlaveMask) & ~PicSlaveIrq12Bit));
}
