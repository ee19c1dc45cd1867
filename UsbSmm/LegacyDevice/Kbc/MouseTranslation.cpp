// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The translation of a USB boot mouse's report into one 3-byte packet of a
  standard PS/2 mouse (device ID 0x00, no wheel) in AuxDataQueue.

  Caution: TranslateMouseReport takes a report as the USB device sent it;
  every value of its three bytes is valid input.
**/
#include "Kbc.h"
#include "ReportTranslation.h"

namespace {

enum : UINT8 {
  MouseReportButtons = 0,
  MouseReportX       = 1,
  MouseReportY       = 2,          // positive downwards
};

static_assert (MouseReportY < MouseBootReportSize, "the translation reads the boot report's bytes alone");

// Byte 0 of a packet. The overflow bits stay 0: the emulation never reports
// an overflow.
enum : UINT8 {
  PacketButtons   = 0x07,          // left, right, middle
  PacketAlwaysOne = 0x08,
  PacketXNegative = 0x10,
  PacketYNegative = 0x20,
};

constexpr UINT16  PacketSize         = 3;
constexpr UINT8   FullResolutionCode = 3;          // 8 counts per millimetre: USB counts pass unchanged
constexpr UINT16  LargestPositive    = 0xFF;

// Lower resolutions divide the counts, dropping the remainder; 2:1 scaling
// is a plain doubling. A negative movement never vanishes: it is sent as -1
// at least, in agreement with its sign bit. A positive one that does not
// fit in 8 bits (+256, from -128 upwards at full resolution with 2:1
// scaling) is sent as +255 rather than wrapping to 0. Negative values keep
// their 9-bit form, the sign bit in byte 0 carrying the ninth bit.
UINT8
MovementByte (INT16 Value)
{
  UINT16 Magnitude = (UINT16)((Value < 0) ? -Value : Value);

  Magnitude = (UINT16)(Magnitude >> (FullResolutionCode - (gKbcDevice.MouseResolution & FullResolutionCode)));
  if (gKbcDevice.MouseScaling == 1) {
    Magnitude = (UINT16)(Magnitude * 2);
  }
  if (Value >= 0) {
    return (UINT8)((Magnitude > LargestPositive) ? LargestPositive : Magnitude);
  }
  if (Magnitude == 0) {
    Magnitude = 1;
  }
  return (UINT8)(0 - Magnitude);
}

} // namespace

BOOLEAN
MouseQueueHasRoom ()
{
  return KbcQueueCount (gKbcQueues.AuxDataQueue) <= KbcQueueCapacity - PacketSize;
}

// Each report makes one packet, also one without movement or button change;
// nothing is accumulated between reports. A packet that does not fit whole
// is dropped whole, so the host never sees a partial packet.
VOID
TranslateMouseReport ()
{
  CONST UINT8 *Report = gLegacyReports.CurrentReport;

  if (gKbcDevice.MouseReady != 1) {
    return;
  }
  // With reporting off the movement is lost, not kept for later.
  if (gKbcDevice.MouseReportingDisabled != 0) {
    KbcRefillOutputBuffer ();
    KbcEnsureDelivery ();
    return;
  }
  INT16 X = (INT8)Report[MouseReportX];
  INT16 Y = (INT16)(-(INT8)Report[MouseReportY]);     // upwards positive, -127 to +128

  UINT8 Flags = (UINT8)((Report[MouseReportButtons] & PacketButtons) | PacketAlwaysOne);
  if (X < 0) {
    Flags |= PacketXNegative;
  }
  if (Y < 0) {
    Flags |= PacketYNegative;
  }
  if (MouseQueueHasRoom ()) {
    CONST UINT8 Packet[PacketSize] = { Flags, MovementByte (X), MovementByte (Y) };
    KbcQueueStoreCode (gKbcQueues.AuxDataQueue, Packet, PacketSize);
  }
  KbcRefillOutputBuffer ();
  KbcEnsureDelivery ();
}
