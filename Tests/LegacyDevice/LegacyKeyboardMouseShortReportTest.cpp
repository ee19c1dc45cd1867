// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reports shorter or longer than their boot format (8 bytes for a keyboard,
// 3 for a mouse). A short one is ignored whole: no code, no packet, no
// repeat, the shared report buffers as they were, so no byte another device
// left there is ever taken for a key or a movement. A long one counts for
// its boot bytes alone. A keyboard's next report is compared with its own
// last whole report. Whatever length a completion claims, nothing is read
// past the boot report, and nothing at all through a NULL pointer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "UsbDeviceFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Kind {
  Keyboard,
  Mouse
};

constexpr uint64_t Second = 1000000; // virtual microseconds; far beyond the typematic delay

Bytes Padded(Bytes Report, size_t Length, uint8_t Fill)
{
  Report.resize(Length, Fill);
  return Report;
}

// What a report leaves behind in the module: the shared buffers, the
// keyboard's last report and the key that repeats.
struct ReportState {
  Bytes Current;
  Bytes Previous;
  Bytes KeyboardLast;
  uint8_t RepeatUsage;
  bool operator==(const ReportState &) const = default;
};

std::string Hex(const Bytes &Report)
{
  std::string Text;
  for (uint8_t Byte : Report) {
    char Digits[4];
    std::snprintf(Digits, sizeof Digits, " %02x", Byte);
    Text += Digits;
  }
  return Text;
}
std::ostream &operator<<(std::ostream &Out, const ReportState &State)
{
  return Out << "current" << Hex(State.Current) << ", previous" << Hex(State.Previous) << ", keyboard's last"
             << Hex(State.KeyboardLast) << ", repeating " << static_cast<unsigned>(State.RepeatUsage);
}

// Bytes that end a readable page, the next page inaccessible: a read past
// them faults.
class PageEndBuffer {
public:
  explicit PageEndBuffer(const Bytes &Content) : Page(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
  {
    void *Mapped = mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(Mapped, MAP_FAILED);
    Base = static_cast<uint8_t *>(Mapped);
    EXPECT_EQ(mprotect(Base + Page, Page, PROT_NONE), 0);
    Start = Base + Page - Content.size();
    std::copy(Content.begin(), Content.end(), Start);
  }
  ~PageEndBuffer() { munmap(Base, 2 * Page); }
  PageEndBuffer(const PageEndBuffer &) = delete;
  PageEndBuffer &operator=(const PageEndBuffer &) = delete;
  uint8_t *Data() const { return Start; }

private:
  size_t Page;
  uint8_t *Base = nullptr;
  uint8_t *Start = nullptr;
};

// A boot keyboard "k" on hc0 and a boot mouse "m" on hc1, both with 64-byte
// packets, connected, the host reading mouse packets.
class ShortReportFixture : public UsbDeviceFixture {
protected:
  void SetUp() override
  {
    for (Kind Device : {Kind::Keyboard, Kind::Mouse}) {
      const bool Keyboard = Device == Kind::Keyboard;
      vp::UsbDeviceConfig Config = Keyboard ? vp::HidKeyboard::BootConfig() : vp::HidMouse::BootConfig();
      Config.Endpoints[0].MaxPacketSize = 64;
      if (Keyboard) {
        World.Attach(std::make_unique<vp::HidKeyboard>("k", Config), 0);
      } else {
        World.Attach(std::make_unique<vp::HidMouse>("m", Config), 1);
      }
    }
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EnableMouse();
  }

  static const char *NameOf(Kind Device) { return Device == Kind::Keyboard ? "k" : "m"; }

  ReportState State()
  {
    const LegacyKeyboardDevice *Keyboard = KeyboardRecord("k");
    EXPECT_NE(Keyboard, nullptr);
    return {Bytes(gLegacyReports.CurrentReport, gLegacyReports.CurrentReport + sizeof gLegacyReports.CurrentReport),
            Bytes(gLegacyReports.PreviousReport, gLegacyReports.PreviousReport + sizeof gLegacyReports.PreviousReport),
            Keyboard != nullptr ? Bytes(Keyboard->LastReport, Keyboard->LastReport + sizeof Keyboard->LastReport) : Bytes{},
            gTypematic.RepeatUsage};
  }

  // The same known state each time, whatever came before: a keyboard report
  // with bytes in every slot, then all keys up (the host's bytes dropped).
  void Settle()
  {
    ASSERT_TRUE(World.Report("k", {0x00, 0x00, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
    ASSERT_TRUE(World.Report("k", Bytes(8, 0x00)));
    Drain();
  }

  // The host's bytes over a second of virtual time: repeats show here.
  Bytes DrainOverASecond()
  {
    Bytes Read = Drain();
    Vp.Time.Advance(Second);
    const Bytes Later = Drain();
    Read.insert(Read.end(), Later.begin(), Later.end());
    return Read;
  }
};

// ---- Short reports after the other device's report -------------------------

struct ShortCase {
  const char *Name;
  Kind Device;
  Bytes Report;
};

std::ostream &operator<<(std::ostream &Out, const ShortCase &Case) { return Out << Case.Name; }

// Each would take the other device's bytes for its missing ones if it were
// copied over the shared buffer: the mouse's Y (4) in key slot 0 is 'a'; the
// keyboard's 'a' (4) in the mouse's Y byte is a movement.
const ShortCase ShortCases[] = {
  {"Keyboard0Bytes", Kind::Keyboard, {}},
  {"Keyboard1Byte", Kind::Keyboard, {0x00}},
  {"Keyboard2Bytes", Kind::Keyboard, {0x00, 0x00}},
  {"Keyboard7BytesWithAKey", Kind::Keyboard, {0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00}},
  {"Mouse1Byte", Kind::Mouse, {0x00}},
  {"Mouse2Bytes", Kind::Mouse, {0x01, 0x00}},
};

class LegacyKeyboardMouseShortReportTestAfterOther : public ShortReportFixture,
                                                     public ::testing::WithParamInterface<ShortCase> {};

TEST_P(LegacyKeyboardMouseShortReportTestAfterOther, IsIgnoredAndTakesNothingFromTheOtherDevice)
{
  const ShortCase &Case = GetParam();
  const bool Keyboard = Case.Device == Kind::Keyboard;
  // The other device first: a movement down by 4, or 'a' held.
  ASSERT_TRUE(Keyboard ? World.Mouse("m", 0, 4, 0) : World.Report("k", {0x00, 0x00, 0x04, 0, 0, 0, 0, 0}));
  ASSERT_EQ(Drain(), Keyboard ? (Bytes{0x28, 0x00, 0xFE}) : Bytes{0x1E});
  const ReportState Before = State();
  const size_t Calls = CallCount();

  ASSERT_TRUE(World.Report(NameOf(Case.Device), Case.Report));
  EXPECT_EQ(State(), Before) << "the shared buffers are not touched";
  EXPECT_EQ(TransferCalls(false, Calls).size(), 0u) << "nothing restarted";
  if (Keyboard) {
    EXPECT_EQ(DrainOverASecond(), Bytes{}) << "no key made, broken or repeating";
    EXPECT_EQ(RepeatTransfers(), 0u) << "the repeat timer has nothing to do";
  } else {
    EXPECT_EQ(Drain(), Bytes{}) << "no packet";
  }

  // The keyboard's own state went on as it was: 'b' alone makes, and the
  // release breaks exactly what its last whole report held.
  ASSERT_TRUE(World.Report("k", {0x00, 0x00, 0x05, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(World.Report("k", Bytes(8, 0x00)));
  EXPECT_EQ(Drain(), Keyboard ? (Bytes{0x30, 0xB0}) : (Bytes{0x9E, 0x30, 0xB0}));
  ASSERT_TRUE(World.Mouse("m", 2, 0, 1));
  EXPECT_EQ(Drain(), (Bytes{0x09, 0x01, 0x00})) << "the mouse's next whole report is its own";
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyKeyboardMouseShortReportTestAfterOther, ::testing::ValuesIn(ShortCases),
                         ByCaseName());

// ---- A short report between a keyboard's press and release ------------------

// Each would press or release something if its bytes were taken: Left Shift,
// Left Control, 'b' in place of 'a'.
const ShortCase BetweenCases[] = {
  {"LeftShift1Byte", Kind::Keyboard, {0x02}},
  {"LeftControl2Bytes", Kind::Keyboard, {0x01, 0x00}},
  {"BInsteadOfA7Bytes", Kind::Keyboard, {0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00}},
};

class LegacyKeyboardMouseShortReportTestBetween : public ShortReportFixture,
                                                  public ::testing::WithParamInterface<ShortCase> {};

TEST_P(LegacyKeyboardMouseShortReportTestBetween, ReleaseIsComparedWithTheLastWholeReport)
{
  ASSERT_TRUE(World.Report("k", {0x00, 0x00, 0x04, 0, 0, 0, 0, 0}));
  const Bytes Pressed = State().KeyboardLast;
  ASSERT_TRUE(World.Report("k", GetParam().Report));
  EXPECT_EQ(State().KeyboardLast, Pressed);
  ASSERT_TRUE(World.Report("k", Bytes(8, 0x00)));
  EXPECT_EQ(DrainOverASecond(), (Bytes{0x1E, 0x9E})) << "the make and the break, once each";
  EXPECT_EQ(State().KeyboardLast, Bytes(8, 0x00));
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyKeyboardMouseShortReportTestBetween, ::testing::ValuesIn(BetweenCases), ByCaseName());

// ---- Long reports ------------------------------------------------------------

struct LongCase {
  const char *Name;
  Kind Device;
  Bytes Boot; // the boot report
  size_t Length;
};

std::ostream &operator<<(std::ostream &Out, const LongCase &Case) { return Out << Case.Name; }

// The bytes past the boot report would change the outcome if they were
// taken: further keys, ErrorRollOver, another movement.
const LongCase LongCases[] = {
  {"Keyboard9Bytes", Kind::Keyboard, {0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}, 9},
  {"Keyboard64Bytes", Kind::Keyboard, {0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}, 64},
  {"Mouse4Bytes", Kind::Mouse, {0x01, 0x05, 0xFD}, 4},
  {"Mouse8Bytes", Kind::Mouse, {0x04, 0xF0, 0x10}, 8},
};

class LegacyKeyboardMouseShortReportTestLong : public ShortReportFixture,
                                               public ::testing::WithParamInterface<LongCase> {};

TEST_P(LegacyKeyboardMouseShortReportTestLong, GivesExactlyWhatItsBootBytesGive)
{
  const LongCase &Case = GetParam();
  struct Outcome {
    Bytes Read;
    ReportState After;
  };
  const auto Play = [&](const Bytes &Report) {
    Settle();
    EXPECT_TRUE(World.Report(NameOf(Case.Device), Report));
    const Outcome Result{Drain(), State()};
    Settle();
    return Result;
  };
  const Outcome Boot = Play(Case.Boot);
  ASSERT_FALSE(Boot.Read.empty());
  for (uint8_t Fill : {0x01, 0x07}) {
    SCOPED_TRACE(static_cast<int>(Fill));
    const Outcome Long = Play(Padded(Case.Boot, Case.Length, Fill));
    EXPECT_EQ(Long.Read, Boot.Read);
    EXPECT_EQ(Long.After, Boot.After) << "the bytes past the boot report are written nowhere";
  }
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyKeyboardMouseShortReportTestLong, ::testing::ValuesIn(LongCases), ByCaseName());

// ---- Completions called directly ----------------------------------------------

class LegacyKeyboardMouseShortReportTest : public ShortReportFixture {};

// NULL data with any length is not read; a length far beyond the buffer
// reads the boot report only (a byte more would fault on the page after it).
TEST_F(LegacyKeyboardMouseShortReportTest, NullDataOrAnImplausibleLengthIsNeverReadPastTheBootReport)
{
  void *const Keyboard = KeyboardRecord("k");
  void *const Mouse = MouseRecord("m");
  ASSERT_TRUE(World.Report("k", {0x00, 0x00, 0x04, 0, 0, 0, 0, 0}));
  ASSERT_EQ(Drain(), Bytes{0x1E});
  const ReportState Before = State();

  for (UINTN Length : {UINTN{1}, UINTN{3}, UINTN{8}, UINTN{64}, ~UINTN{0}}) {
    SCOPED_TRACE(Length);
    EXPECT_EQ(KeyboardReportComplete(nullptr, Length, Keyboard, EFI_USB_NOERROR), EFI_SUCCESS);
    EXPECT_EQ(MouseReportComplete(nullptr, Length, Mouse, EFI_USB_NOERROR), EFI_SUCCESS);
    EXPECT_EQ(State(), Before);
    EXPECT_EQ(Drain(), Bytes{});
  }

  const PageEndBuffer Release(Bytes(8, 0x00));
  EXPECT_EQ(KeyboardReportComplete(Release.Data(), ~UINTN{0}, Keyboard, EFI_USB_NOERROR), EFI_SUCCESS);
  EXPECT_EQ(Drain(), Bytes{0x9E});
  const PageEndBuffer Movement({0x02, 0x03, 0x00});
  EXPECT_EQ(MouseReportComplete(Movement.Data(), ~UINTN{0}, Mouse, EFI_USB_NOERROR), EFI_SUCCESS);
  EXPECT_EQ(Drain(), (Bytes{0x0A, 0x01, 0x00}));
  EXPECT_EQ(State().KeyboardLast, Bytes(8, 0x00));
  EXPECT_TRUE(Asserts().empty());
}

} // namespace
