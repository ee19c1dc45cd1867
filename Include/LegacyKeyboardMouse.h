/** @file
  The legacy USB keyboards and mice as the PS/2 emulation reaches them: the
  LEDs of every keyboard, and the repeat timer that drives typematic repeat.
**/
#ifndef LEGACY_KEYBOARD_MOUSE_H_
#define LEGACY_KEYBOARD_MOUSE_H_

#include "Uefi/Uefi.h"

// PS/2 LED byte, as the host writes it with the set-indicators command.
enum : UINT8 {
  Ps2LedScrollLock = 0x01,
  Ps2LedNumLock    = 0x02,
  Ps2LedCapsLock   = 0x04,
  Ps2LedAll        = 0x07,
};

/**
  Puts a PS/2 LED byte on every legacy keyboard. Bits 3-7 are ignored.

  @param Leds  bit 0 Scroll Lock, bit 1 Num Lock, bit 2 Caps Lock.
**/
VOID KbdSetLeds (UINT8 Leds);

/**
  Starts the repeat timer. Called by the key-press step of the keyboard
  translation when it finds the timer stopped, after it has set the tick
  count to 1.
**/
VOID StartRepeatTimer ();

//
// PLACEHOLDER records, replaced together with KbdSetLeds and
// StartRepeatTimer by the USB keyboard code and by the repeat timer on the
// host controller. Until then, no keyboard is reachable and no timer runs;
// these two records keep what was asked of them so that it can be seen.
//
struct KBD_LED_REQUESTS {
  UINT32    Count      = 0;      // KbdSetLeds calls so far
  UINT8     Last       = 0;      // LED byte of the latest call
  UINT8     BeforeLast = 0;      // LED byte of the call before it
};

extern KBD_LED_REQUESTS  gKbdLedRequests;

struct REPEAT_TIMER_STARTS {
  UINT32    Count = 0;           // StartRepeatTimer calls so far
};

extern REPEAT_TIMER_STARTS  gRepeatTimerStarts;

#endif // LEGACY_KEYBOARD_MOUSE_H_
