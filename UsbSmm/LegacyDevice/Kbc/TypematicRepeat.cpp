// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Typematic repeat: at each tick of the repeat timer, re-emits the make code
  of the key last pressed, once after the typematic delay and then at the
  typematic interval, for as long as that key stays down.
**/
#include "Kbc.h"
#include "ReportTranslation.h"

TYPEMATIC_REPEAT_STATE  gTypematic;

namespace {

enum : UINT8 {
  RepeatWaitingForDelay = 0,
  RepeatRepeating       = 1,
};

// Modifiers never get here: they live in the modifier byte and never become
// RepeatUsage.
BOOLEAN
CanRepeat (UINT8 Usage)
{
  return (Usage >= UsageFirstTranslated) && (Usage <= UsageLastTranslated) && (Usage != UsagePause);
}

} // namespace

BOOLEAN
TypematicKeyRepeats ()
{
  return CanRepeat (gTypematic.RepeatUsage);
}

VOID
TypematicTick ()
{
  UINT8 Usage = gTypematic.RepeatUsage;

  if (!CanRepeat (Usage)) {
    return;
  }
  gTypematic.RepeatWanted = 1;

  // The settings are read at every tick, so a new rate applies at once, also
  // to a key that is repeating already.
  UINT32 Wait = (gTypematic.RepeatPhase == RepeatRepeating) ? gKbcDevice.TypematicInterval : gKbcDevice.TypematicDelay;
  if ((UINT32)(gTypematic.RepeatMark + Wait) > gTypematic.RepeatTickCount) {
    return;
  }
  gTypematic.RepeatPhase = RepeatRepeating;
  gTypematic.RepeatMark  = gTypematic.RepeatTickCount;

  // The make code alone: a repeat neither adds the Num Lock fake shift nor
  // flips Num Lock.
  EmitKeyCode (Usage, 0, KeyMake);
  KbcServeKbdDataChecked ();
}
