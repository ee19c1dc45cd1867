// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Typematic repeat: at each tick of the repeat timer, re-emits the make code
  of the key last pressed, once after the typematic delay and then at the
  typematic interval, for as long as that key stays down.

  The delay and the interval are times on the ACPI PM timer: the borrowed
  timer's ticks only wake the module up, at a period the host-controller
  driver decides. A repeat is never early and at most one tick late, and
  late ticks do not slow the rate down: each repeat is due an interval
  after the last one was due. Without a PM timer the ticks are counted,
  each worth the period the module asks for.
**/
#include "Chipset/Pch.h"
#include "Kbc.h"
#include "ReportTranslation.h"
#include "TypematicRate.h"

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

// Rounded to the nearest tick, and at least one.
UINT32
TicksOf (UINT32 Counts)
{
  UINT32 Ticks = (Counts + TypematicTickCounts / 2) / TypematicTickCounts;
  return (Ticks == 0) ? 1 : Ticks;
}

// The next repeat is due Wait after the last was due. A mark that has
// fallen a whole wait behind (the ticks stood still) starts again from now,
// so that a stalled timer gives one repeat, not a burst.
BOOLEAN
DueByClock (UINT32 Wait, UINT32 Now)
{
  UINT32 Elapsed = (Now - gTypematic.RepeatDueFrom) & PchPmTimerMask;

  if (Elapsed < Wait) {
    return FALSE;
  }
  gTypematic.RepeatDueFrom = ((Elapsed - Wait) < Wait) ? ((gTypematic.RepeatDueFrom + Wait) & PchPmTimerMask) : Now;
  return TRUE;
}

BOOLEAN
DueByTicks (UINT32 Wait)
{
  if ((UINT32)(gTypematic.RepeatMark + TicksOf (Wait)) > gTypematic.RepeatTickCount) {
    return FALSE;
  }
  gTypematic.RepeatMark = gTypematic.RepeatTickCount;
  return TRUE;
}

// The settings are read at every tick, so a new rate applies at once, also
// to a key that is repeating already.
BOOLEAN
RepeatDue ()
{
  UINT32 Wait = (gTypematic.RepeatPhase == RepeatRepeating) ? gKbcDevice.TypematicInterval : gKbcDevice.TypematicDelay;
  UINT32 Now  = 0;

  if ((gTypematic.RepeatTimed != 0) && !EFI_ERROR (PchReadPmTimer (&Now))) {
    return DueByClock (Wait, Now);
  }
  return DueByTicks (Wait);
}

} // namespace

BOOLEAN
TypematicKeyRepeats ()
{
  return CanRepeat (gTypematic.RepeatUsage);
}

VOID
TypematicMarkPress ()
{
  UINT32 Now = 0;

  gTypematic.RepeatTimed   = EFI_ERROR (PchReadPmTimer (&Now)) ? 0 : 1;
  gTypematic.RepeatDueFrom = Now;
  // A stopped timer starts at the press with a count of 1.
  gTypematic.RepeatMark    = (gTypematic.RepeatTickCount == 0) ? 1 : gTypematic.RepeatTickCount;
  gTypematic.RepeatPhase   = RepeatWaitingForDelay;
}

VOID
TypematicTick ()
{
  UINT8 Usage = gTypematic.RepeatUsage;

  if (!CanRepeat (Usage)) {
    return;
  }
  gTypematic.RepeatWanted = 1;
  if (!RepeatDue ()) {
    return;
  }
  gTypematic.RepeatPhase = RepeatRepeating;

  // The make code alone: a repeat neither adds the Num Lock fake shift nor
  // flips Num Lock.
  EmitKeyCode (Usage, 0, KeyMake);
  KbcServeKbdDataChecked ();
}
