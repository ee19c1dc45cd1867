// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The host controller on which the repeat timer runs. Legacy emulation's
  stop forgets it, so the next start finds it again.
**/
#ifndef REPEAT_TIMER_H_
#define REPEAT_TIMER_H_

#include "UsbSmmUefi/Uefi.h"

struct REPEAT_TIMER_STATE {
  EFI_USB2_HC_PROTOCOL    *RepeatTimerHc = NULL;
  UINT8                   ShortPeriod     = 0;   // 1: the pending transfer runs at the short period
};

extern REPEAT_TIMER_STATE  gRepeatTimer;

#endif // REPEAT_TIMER_H_
