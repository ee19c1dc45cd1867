/** @file
  PLACEHOLDER for the LED output of the USB keyboards, replaced by the USB
  keyboard code. No keyboard can be reached yet, so the LED bytes that the
  device commands hand over are only kept in gKbdLedRequests.
**/
#include "LegacyKeyboardMouse.h"

KBD_LED_REQUESTS  gKbdLedRequests;

VOID
KbdSetLeds (
  IN UINT8  Leds
  )
{
  gKbdLedRequests.Count++;
  gKbdLedRequests.BeforeLast = gKbdLedRequests.Last;
  gKbdLedRequests.Last       = Leds;
}
