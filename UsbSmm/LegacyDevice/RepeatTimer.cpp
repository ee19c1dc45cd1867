/** @file
  PLACEHOLDER for the repeat timer, replaced by the periodic pseudo transfer
  on the host controller. Nothing calls TypematicTick yet; a start is only
  counted in gRepeatTimerStarts.
**/
#include "LegacyKeyboardMouse.h"

REPEAT_TIMER_STARTS  gRepeatTimerStarts;

VOID
StartRepeatTimer ()
{
  gRepeatTimerStarts.Count++;
}
