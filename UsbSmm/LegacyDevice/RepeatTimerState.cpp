/** @file
  The repeat timer's state record.
**/
#include "RepeatTimer.h"

REPEAT_TIMER_STATE  gRepeatTimer;
