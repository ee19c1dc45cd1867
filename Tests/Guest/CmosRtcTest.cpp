// SPDX-License-Identifier: BSD-2-Clause-Patent
// The CMOS memory and clock through ports 0x70/0x71, as a BIOS reads them.
#include "Guest/CmosRtc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vp::guest::CmosDate;
using vp::guest::CmosRtc;
using vp::guest::CmosSetup;

class CmosRtcTest : public ::testing::Test {
protected:
  void Build(const CmosSetup &Setup)
  {
    Rtc = std::make_unique<CmosRtc>([this] { return Now; }, Setup);
  }
  void Build(const CmosDate &Start)
  {
    CmosSetup Setup;
    Setup.Start = Start;
    Build(Setup);
  }
  uint8_t Read(uint8_t Index, bool MaskNmi = true)
  {
    Rtc->Out(CmosRtc::IndexPort, 1, Index | (MaskNmi ? 0x80 : 0));
    return static_cast<uint8_t>(Rtc->In(CmosRtc::DataPort, 1));
  }
  void Write(uint8_t Index, uint8_t Value)
  {
    Rtc->Out(CmosRtc::IndexPort, 1, Index | 0x80);
    Rtc->Out(CmosRtc::DataPort, 1, Value);
  }
  // Seconds, minutes, hours, weekday, day, month, year, century.
  std::vector<uint8_t> Clock()
  {
    return {Read(CmosRtc::Seconds), Read(CmosRtc::Minutes), Read(CmosRtc::Hours), Read(CmosRtc::Weekday),
            Read(CmosRtc::DayOfMonth), Read(CmosRtc::Month), Read(CmosRtc::Year), Read(CmosRtc::Century)};
  }

  uint64_t Now = 0;
  std::unique_ptr<CmosRtc> Rtc;
};

struct MemoryCase {
  const char *Name;
  uint64_t RamBytes;
  uint16_t BaseKiB;     // 0x15/0x16
  uint16_t ExtendedKiB; // 0x17/0x18 and 0x30/0x31
  uint16_t Above16M;    // 0x34/0x35, 64 KiB units
  uint32_t Above4G;     // 0x5B..0x5D, 64 KiB units
};

TEST_F(CmosRtcTest, MemorySizeBytesFollowTheRam)
{
  // clang-format off
  const MemoryCase Cases[] = {
    {"the first MiB only", 0x100000, 640, 0, 0, 0},
    {"32 MiB", 32ull << 20, 640, 31 * 1024, (16ull << 20) / 0x10000, 0},
    {"extended memory saturates at 0xFFFF KiB", 512ull << 20, 640, 0xffff, (496ull << 20) / 0x10000, 0},
    {"6 GiB: 4 GiB below, 2 GiB above", 6ull << 30, 640, 0xffff, ((4ull << 30) - (16ull << 20)) / 0x10000, (2ull << 30) / 0x10000},
  };
  // clang-format on
  for (const MemoryCase &Case : Cases) {
    CmosSetup Setup;
    Setup.RamBytes = Case.RamBytes;
    Build(Setup);
    auto Word = [this](uint8_t Low) { return static_cast<uint16_t>(Read(Low) | Read(Low + 1) << 8); };
    EXPECT_EQ(Word(0x15), Case.BaseKiB) << Case.Name;
    EXPECT_EQ(Word(0x17), Case.ExtendedKiB) << Case.Name;
    EXPECT_EQ(Word(0x30), Case.ExtendedKiB) << Case.Name;
    EXPECT_EQ(Word(0x34), Case.Above16M) << Case.Name;
    EXPECT_EQ(static_cast<uint32_t>(Read(0x5b) | Read(0x5c) << 8 | Read(0x5d) << 16), Case.Above4G) << Case.Name;
  }
}

TEST_F(CmosRtcTest, ConfigurationBytesAndTheirChecksum)
{
  CmosSetup Setup;
  Setup.Cpus = 2;
  Setup.BootOrder = 0x21;
  Setup.BootFlags = 0x01;
  Setup.FloppyTypes = 0x40;
  Build(Setup);
  EXPECT_EQ(Read(0x10), 0x40);
  EXPECT_EQ(Read(0x14), 0x06);
  EXPECT_EQ(Read(0x3d), 0x21);
  EXPECT_EQ(Read(0x38), 0x01);
  EXPECT_EQ(Read(0x5f), 0x01); // processors - 1
  unsigned Sum = 0;
  for (uint8_t At = 0x10; At <= 0x2d; ++At)
    Sum += Read(At);
  EXPECT_EQ(Read(0x2e) << 8 | Read(0x2f), Sum);
}

TEST_F(CmosRtcTest, ClockReadsInBcdAndRunsWithVirtualTime)
{
  Build(CmosDate{2026, 12, 31, 23, 59, 58});
  // 2026-12-31 is a Thursday: 5 with Sunday 1.
  EXPECT_EQ(Clock(), (std::vector<uint8_t>{0x58, 0x59, 0x23, 0x05, 0x31, 0x12, 0x26, 0x20}));
  Now = 1999999; // not yet two seconds
  EXPECT_EQ(Read(CmosRtc::Seconds), 0x59);
  Now = 2000000; // over the year's end
  EXPECT_EQ(Clock(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x27, 0x20}));
  Now += 3600ull * 1000000 * 24 * 59; // 59 days later: 2027 is no leap year
  EXPECT_EQ(Read(CmosRtc::DayOfMonth), 0x01);
  EXPECT_EQ(Read(CmosRtc::Month), 0x03);
}

TEST_F(CmosRtcTest, StatusBChoosesBinaryAnd12HourForms)
{
  Build(CmosDate{2027, 1, 2, 13, 45, 30});
  EXPECT_EQ(Read(CmosRtc::StatusB), CmosRtc::Hours24);
  struct FormCase {
    uint8_t StatusB;
    uint8_t Hours, Minutes;
  };
  // clang-format off
  const FormCase Cases[] = {
    {CmosRtc::Hours24, 0x13, 0x45},
    {CmosRtc::Hours24 | CmosRtc::BinaryMode, 13, 45},
    {0, 0x80 | 0x01, 0x45},                // 1 PM
    {CmosRtc::BinaryMode, 0x80 | 1, 45},
  };
  // clang-format on
  for (const FormCase &Case : Cases) {
    Write(CmosRtc::StatusB, Case.StatusB);
    EXPECT_EQ(Read(CmosRtc::Hours), Case.Hours) << int(Case.StatusB);
    EXPECT_EQ(Read(CmosRtc::Minutes), Case.Minutes) << int(Case.StatusB);
  }
  // Noon and midnight in 12-hour form.
  Write(CmosRtc::StatusB, 0);
  Write(CmosRtc::Hours, 0x80 | 0x12);
  EXPECT_EQ(Read(CmosRtc::Hours), 0x80 | 0x12);
  Write(CmosRtc::StatusB, CmosRtc::Hours24);
  EXPECT_EQ(Read(CmosRtc::Hours), 0x12);
  Write(CmosRtc::StatusB, 0);
  Write(CmosRtc::Hours, 0x12); // 12 AM
  Write(CmosRtc::StatusB, CmosRtc::Hours24);
  EXPECT_EQ(Read(CmosRtc::Hours), 0x00);
}

TEST_F(CmosRtcTest, UpdateInProgressOnlyInTheLast244MicrosecondsOfASecond)
{
  Build(CmosDate{});
  const struct {
    uint64_t At;
    bool Updating;
  } Cases[] = {{0, false}, {999755, false}, {999756, true}, {999999, true}, {1000000, false}, {1999800, true}};
  for (const auto &Case : Cases) {
    Now = Case.At;
    EXPECT_EQ((Read(CmosRtc::StatusA) & CmosRtc::UpdateInProgress) != 0, Case.Updating) << Case.At;
    EXPECT_EQ(Read(CmosRtc::StatusA) & 0x7f, 0x26) << Case.At;
  }
  EXPECT_EQ(Read(CmosRtc::StatusC), 0x00);
  EXPECT_EQ(Read(CmosRtc::StatusD), 0x80);
}

TEST_F(CmosRtcTest, WritingTheTimeSetsTheClockAndSetModeHoldsIt)
{
  Build(CmosDate{2027, 1, 2, 12, 0, 0});
  Write(CmosRtc::StatusB, CmosRtc::Hours24 | CmosRtc::SetMode);
  Write(CmosRtc::Hours, 0x08);
  Write(CmosRtc::Minutes, 0x30);
  Write(CmosRtc::Seconds, 0x15);
  Write(CmosRtc::Year, 0x30);
  Now += 5000000; // held while SET is on
  EXPECT_EQ(Clock(), (std::vector<uint8_t>{0x15, 0x30, 0x08, 0x04, 0x02, 0x01, 0x30, 0x20}));
  EXPECT_EQ(Read(CmosRtc::StatusA) & CmosRtc::UpdateInProgress, 0);
  Write(CmosRtc::StatusB, CmosRtc::Hours24);
  Now += 2000000;
  EXPECT_EQ(Read(CmosRtc::Seconds), 0x17);
  Write(CmosRtc::Century, 0x21);
  EXPECT_EQ(Read(CmosRtc::Year), 0x30);
  EXPECT_EQ(Read(CmosRtc::Century), 0x21);
}

TEST_F(CmosRtcTest, IndexCarriesTheNmiMaskAndOtherBytesKeepWhatWasWritten)
{
  Build(CmosDate{});
  EXPECT_FALSE(Rtc->NmiMasked());
  Read(0x0f, true);
  EXPECT_TRUE(Rtc->NmiMasked());
  Read(0x0f, false);
  EXPECT_FALSE(Rtc->NmiMasked());
  EXPECT_EQ(Rtc->In(CmosRtc::IndexPort, 1), 0xffu);
  for (uint8_t At : {uint8_t{0x01}, uint8_t{0x0f}, uint8_t{0x40}, uint8_t{0x7f}}) {
    Write(At, static_cast<uint8_t>(0xa5 ^ At));
    EXPECT_EQ(Read(At), 0xa5 ^ At) << int(At);
  }
  Write(CmosRtc::StatusC, 0xff);
  Write(CmosRtc::StatusD, 0x00);
  EXPECT_EQ(Read(CmosRtc::StatusC), 0x00);
  EXPECT_EQ(Read(CmosRtc::StatusD), 0x80);
  Write(CmosRtc::StatusA, 0xa6); // the update flag is the clock's, not the writer's
  Now = 0;
  EXPECT_EQ(Read(CmosRtc::StatusA), 0x26);
}

} // namespace
