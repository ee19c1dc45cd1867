// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/CmosRtc.h"

#include <algorithm>

namespace vp::guest {

namespace {

constexpr int64_t SecondsPerDay = 86400;
constexpr uint64_t MicrosecondsPerSecond = 1000000;
constexpr uint8_t StatusDValid = 0x80; // the RAM and the time are valid
constexpr uint8_t PmBit = 0x80;        // 12-hour form: the hour is after noon

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day)
{
  Year -= Month <= 2;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
  const unsigned DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468;
}

CmosDate CivilFromSeconds(int64_t Seconds)
{
  int64_t Days = Seconds / SecondsPerDay;
  int64_t InDay = Seconds % SecondsPerDay;
  if (InDay < 0) {
    InDay += SecondsPerDay;
    --Days;
  }
  Days += 719468;
  const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const unsigned DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  CmosDate Date;
  Date.Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  Date.Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  Date.Year = static_cast<unsigned>(static_cast<int64_t>(YearOfEra) + Era * 400 + (Date.Month <= 2));
  Date.Hour = static_cast<unsigned>(InDay / 3600);
  Date.Minute = static_cast<unsigned>(InDay / 60 % 60);
  Date.Second = static_cast<unsigned>(InDay % 60);
  return Date;
}

int64_t SecondsFromCivil(const CmosDate &Date)
{
  return DaysFromCivil(Date.Year, Date.Month, Date.Day) * SecondsPerDay + Date.Hour * 3600 + Date.Minute * 60 +
         Date.Second;
}

} // namespace

CmosRtc::CmosRtc(std::function<uint64_t()> NowMicroseconds, const CmosSetup &Setup) : Now(std::move(NowMicroseconds))
{
  Bytes[StatusA] = 0x26; // 32.768 kHz time base, 1024 Hz periodic rate
  Bytes[StatusB] = Hours24;
  Bytes[0x10] = Setup.FloppyTypes;
  Bytes[0x14] = Setup.Equipment;
  Bytes[0x38] = Setup.BootFlags;
  Bytes[0x3d] = Setup.BootOrder;
  Bytes[0x5f] = static_cast<uint8_t>(std::max(Setup.Cpus, 1u) - 1);
  SetMemorySizes(Setup.RamBytes);
  UpdateChecksum();
  ClockAtBase = SecondsFromCivil(Setup.Start);
  BaseMicroseconds = Now();
}

void CmosRtc::SetMemorySizes(uint64_t RamBytes)
{
  constexpr uint64_t OneMiB = 0x100000;
  constexpr uint64_t SixteenMiB = 0x1000000;
  constexpr uint64_t FourGiB = 0x100000000ull;
  auto Put16 = [this](uint8_t Low, uint64_t Value) {
    Value = std::min<uint64_t>(Value, 0xffff);
    Bytes[Low] = static_cast<uint8_t>(Value);
    Bytes[Low + 1] = static_cast<uint8_t>(Value >> 8);
  };
  const uint64_t Below4G = std::min(RamBytes, FourGiB);
  Put16(0x15, std::min<uint64_t>(RamBytes, 0xa0000) / 1024); // base memory, KiB
  const uint64_t ExtendedKiB = Below4G > OneMiB ? (Below4G - OneMiB) / 1024 : 0;
  Put16(0x17, ExtendedKiB);
  Put16(0x30, ExtendedKiB);
  Put16(0x34, Below4G > SixteenMiB ? (Below4G - SixteenMiB) / 0x10000 : 0);
  const uint64_t Above4G = RamBytes > FourGiB ? (RamBytes - FourGiB) / 0x10000 : 0;
  Bytes[0x5b] = static_cast<uint8_t>(Above4G);
  Bytes[0x5c] = static_cast<uint8_t>(Above4G >> 8);
  Bytes[0x5d] = static_cast<uint8_t>(Above4G >> 16);
}

// The checksum over the configuration bytes 0x10..0x2D, high byte first.
void CmosRtc::UpdateChecksum()
{
  unsigned Sum = 0;
  for (unsigned At = 0x10; At <= 0x2d; ++At)
    Sum += Bytes[At];
  Bytes[0x2e] = static_cast<uint8_t>(Sum >> 8);
  Bytes[0x2f] = static_cast<uint8_t>(Sum);
}

int64_t CmosRtc::ClockSeconds() const
{
  if (Bytes[StatusB] & SetMode)
    return ClockAtBase;
  return ClockAtBase + static_cast<int64_t>((Now() - BaseMicroseconds) / MicrosecondsPerSecond);
}

uint8_t CmosRtc::Encode(unsigned Value) const
{
  if (Bytes[StatusB] & BinaryMode)
    return static_cast<uint8_t>(Value);
  return static_cast<uint8_t>((Value / 10 % 10) << 4 | Value % 10);
}

unsigned CmosRtc::Decode(uint8_t Value) const
{
  if (Bytes[StatusB] & BinaryMode)
    return Value;
  return (Value >> 4) * 10 + (Value & 0x0f);
}

uint8_t CmosRtc::EncodeHours(unsigned Hour) const
{
  if (Bytes[StatusB] & Hours24)
    return Encode(Hour);
  const unsigned Hour12 = Hour % 12 == 0 ? 12 : Hour % 12;
  return static_cast<uint8_t>(Encode(Hour12) | (Hour >= 12 ? PmBit : 0));
}

unsigned CmosRtc::DecodeHours(uint8_t Value) const
{
  if (Bytes[StatusB] & Hours24)
    return Decode(Value);
  const unsigned Hour12 = Decode(static_cast<uint8_t>(Value & ~PmBit)) % 12;
  return Hour12 + ((Value & PmBit) ? 12 : 0);
}

uint8_t CmosRtc::Read(uint8_t At) const
{
  At &= 0x7f;
  const CmosDate Date = CivilFromSeconds(ClockSeconds());
  switch (At) {
    case Seconds:
      return Encode(Date.Second);
    case Minutes:
      return Encode(Date.Minute);
    case Hours:
      return EncodeHours(Date.Hour);
    case Weekday: // 1 = Sunday; 1970-01-01 was a Thursday
      return Encode(static_cast<unsigned>((ClockSeconds() / SecondsPerDay % 7 + 11) % 7 + 1));
    case DayOfMonth:
      return Encode(Date.Day);
    case Month:
      return Encode(Date.Month);
    case Year:
      return Encode(Date.Year % 100);
    case Century:
      return Encode(Date.Year / 100);
    case StatusA: {
      const bool Updating = !(Bytes[StatusB] & SetMode) &&
                            (Now() - BaseMicroseconds) % MicrosecondsPerSecond >= MicrosecondsPerSecond - UpdateMicroseconds;
      return static_cast<uint8_t>((Bytes[StatusA] & ~UpdateInProgress) | (Updating ? UpdateInProgress : 0));
    }
    case StatusC:
      return 0;
    case StatusD:
      return StatusDValid;
    default:
      return Bytes[At];
  }
}

void CmosRtc::Write(uint8_t At, uint8_t Value)
{
  At &= 0x7f;
  CmosDate Date = CivilFromSeconds(ClockSeconds());
  bool SetsClock = true;
  switch (At) {
    case Seconds:
      Date.Second = std::min(Decode(Value), 59u);
      break;
    case Minutes:
      Date.Minute = std::min(Decode(Value), 59u);
      break;
    case Hours:
      Date.Hour = std::min(DecodeHours(Value), 23u);
      break;
    case DayOfMonth:
      Date.Day = std::clamp(Decode(Value), 1u, 31u);
      break;
    case Month:
      Date.Month = std::clamp(Decode(Value), 1u, 12u);
      break;
    case Year:
      Date.Year = Date.Year / 100 * 100 + Decode(Value) % 100;
      break;
    case Century:
      Date.Year = Decode(Value) * 100 + Date.Year % 100;
      break;
    case StatusB: {
      // Setting SET stops the clock where it is; clearing it lets it run on
      // from there, a whole second before the next update.
      const int64_t Current = ClockSeconds();
      Bytes[StatusB] = Value;
      ClockAtBase = Current;
      BaseMicroseconds = Now();
      return;
    }
    case Weekday: // follows the date
    case StatusC:
    case StatusD:
      return;
    default:
      SetsClock = false;
      break;
  }
  if (!SetsClock) {
    Bytes[At] = (At == StatusA) ? static_cast<uint8_t>(Value & ~UpdateInProgress) : Value;
    return;
  }
  ClockAtBase = SecondsFromCivil(Date);
  BaseMicroseconds = Now();
}

uint32_t CmosRtc::In(uint16_t Port, unsigned Width)
{
  (void)Width;
  if (Port == IndexPort)
    return 0xff; // the index register does not read back
  return Read(Index);
}

void CmosRtc::Out(uint16_t Port, unsigned Width, uint32_t Value)
{
  (void)Width;
  if (Port == IndexPort) {
    Index = static_cast<uint8_t>(Value & 0x7f);
    NmiMask = (Value & 0x80) != 0;
    return;
  }
  Write(Index, static_cast<uint8_t>(Value));
}

} // namespace vp::guest
