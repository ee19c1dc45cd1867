// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The repeat timer's state record.
**/
#include "RepeatTimer.h"

REPEAT_TIMER_STATE  gRepeatTimer;
