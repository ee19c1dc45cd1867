// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The typematic delay and interval of a PS/2 keyboard, by the byte of the
  set-typematic command 0xF3, as times in counts of the ACPI PM timer: the
  repeat is timed by that clock, whatever period the borrowed repeat timer
  ticks at.
**/
#ifndef TYPEMATIC_RATE_H_
#define TYPEMATIC_RATE_H_

#include "Chipset/Pch.h"

// Bits 5-6: delay code d, (d + 1) x 250 ms.
constexpr UINT32
TypematicDelayOf (
  UINT8  Rate
  )
{
  return (UINT32)((((Rate >> 5) & 0x03) + 1) * (UINT64)PchPmTimerHz / 4);
}

// Bits 0-4: rate code r, a period of (8 + (r & 7)) x 2^((r >> 3) & 3) / 240 s,
// from 33.3 ms (30 a second) to 500 ms (2 a second).
constexpr UINT32
TypematicIntervalOf (
  UINT8  Rate
  )
{
  return (UINT32)(((UINT64)(8 + (Rate & 0x07)) << ((Rate >> 3) & 0x03)) * PchPmTimerHz / 240);
}

// A keyboard's power-on values, restored by 0xFF, 0xF6 and 0xF5: 500 ms and
// 10.9 a second.
constexpr UINT8  TypematicDefaultRate = 0x2B;

// Without a PM timer the repeat counts the timer's ticks instead, each worth
// the period the module asks the host-controller driver for.
constexpr UINT32  TypematicTickMs     = 14;
constexpr UINT32  TypematicTickCounts = TypematicTickMs * PchPmTimerHz / 1000;

static_assert (TypematicDelayOf (0x00) == PchPmTimerHz / 4, "250 ms");
static_assert (TypematicDelayOf (0x60) == PchPmTimerHz, "1000 ms");
static_assert (TypematicIntervalOf (0x00) == PchPmTimerHz / 30, "30 a second");
static_assert (TypematicIntervalOf (0x1F) == PchPmTimerHz / 2, "2 a second");
static_assert (TypematicDelayOf (0x7F) < PchPmTimerMask, "every delay fits the PM timer's width");

#endif // TYPEMATIC_RATE_H_
