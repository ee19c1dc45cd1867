// SPDX-License-Identifier: BSD-2-Clause-Patent
// USB boot mouse reports become 3-byte PS/2 packets on the mouse side.
#include "Ps2Fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MouseTranslationTest : public Ps2Fixture {
protected:
  // The host reads a whole packet, every byte from the mouse side.
  Bytes Packet()
  {
    Bytes Read;
    for (const HostByte &Byte : DrainSides()) {
      EXPECT_TRUE(Byte.FromAux) << "a packet byte came from the keyboard side";
      Read.push_back(Byte.Value);
    }
    return Read;
  }

  void Configure(uint8_t Resolution, bool Scaling2To1)
  {
    ToMouse({0xE8, Resolution, Scaling2To1 ? uint8_t{0xE7} : uint8_t{0xE6}});
    ASSERT_EQ(Packet(), (Bytes{0xFA, 0xFA, 0xFA}));
  }

  // Holds the mouse bytes back, as the host's 0xA7 does.
  void DisableMouseInterface()
  {
    PresentMouse();
    Out(0x64, 0xA7);
  }
};

TEST_F(MouseTranslationTest, ReportsScaleByResolutionAndScaling)
{
  const struct {
    uint8_t Resolution;
    bool Scaling2To1;
    uint8_t Buttons, X, Y;
    Bytes Packet;
    const char *What;
  } Cases[] = {
    {2, false, 0x01, 0x05, 0x03, {0x29, 0x02, 0xFF}, "defaults: X 5/2, Y -3/2 kept as -1"},
    {0, false, 0x00, 0xFF, 0x01, {0x38, 0xFF, 0xFF}, "small negatives stay -1"},
    {0, false, 0x00, 0x01, 0xFF, {0x08, 0x00, 0x00}, "small positives vanish"},
    {3, true, 0x00, 0x64, 0x00, {0x08, 0xC8, 0x00}, "X +100 doubled"},
    {3, true, 0x00, 0x80, 0x00, {0x18, 0x00, 0x00}, "X -128 doubled: -256"},
    {3, false, 0x00, 0x00, 0x80, {0x08, 0x00, 0x80}, "Y -128 upwards: +128"},
    {3, true, 0x00, 0x00, 0x80, {0x08, 0x00, 0xFF}, "Y +256 does not fit: +255"},
    {3, true, 0x00, 0x00, 0x7F, {0x28, 0x00, 0x02}, "Y +127 downwards doubled: -254"},
    {1, false, 0x00, 0x07, 0xFD, {0x08, 0x01, 0x00}, "resolution 1 divides by 4"},
    {1, true, 0x00, 0x0F, 0x0B, {0x28, 0x06, 0xFC}, "resolution 1 with 2:1"},
    {2, false, 0x18, 0x00, 0x00, {0x08, 0x00, 0x00}, "buttons 4 and 5 are dropped"},
    {2, false, 0x07, 0x00, 0x00, {0x0F, 0x00, 0x00}, "three buttons"},
  };
  ToMouse({0xF6, 0xF4});
  ASSERT_EQ(Packet(), (Bytes{0xFA, 0xFA}));
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    Configure(Case.Resolution, Case.Scaling2To1);
    MouseReport(Case.Buttons, Case.X, Case.Y);
    EXPECT_EQ(Packet(), Case.Packet);
  }
}

TEST_F(MouseTranslationTest, NothingBeforeTheHostResetsTheMouseOrSetsItsDefaults)
{
  Keys(0, {0x04});
  In(0x60); // the host reads the scan code inside its IRQ1 handler
  Vp.Pics.Begin(1);
  Keys(0); // 9E waits: IRQ1 in service
  Vp.Pics.End(1);
  ASSERT_EQ(Status() & KbcStatusOutputFull, 0);

  MouseReport(0x01, 0x10, 0x10);
  EXPECT_EQ(KbcQueueCount(gKbcQueues.AuxDataQueue), 0);
  EXPECT_EQ(Status() & KbcStatusOutputFull, 0) << "no refill either";

  // 0xF5, 0xE6 and others do not make the mouse ready; 0xFF does.
  ToMouse({0xF5, 0xF4, 0xE6});
  EXPECT_EQ(DrainSides(), (std::vector<HostByte>{{0xFA, true}, {0xFA, true}, {0xFA, true}, {0x9E, false}}));
  MouseReport(0x01, 0x10, 0x10);
  EXPECT_EQ(DrainSides(), std::vector<HostByte>{});
  // A reset mouse reports nothing until the host turns reporting on.
  ToMouse({0xFF});
  EXPECT_EQ(Packet(), (Bytes{0xFA, 0xAA, 0x00}));
  MouseReport(0x01, 0x10, 0x10);
  EXPECT_EQ(Packet(), Bytes{});
  ToMouse({0xF4});
  EXPECT_EQ(Packet(), Bytes{0xFA});
  MouseReport(0x01, 0x10, 0x10);
  EXPECT_EQ(Packet(), (Bytes{0x29, 0x08, 0xF8}));

  // Disabled reporting drops the movement; it does not come after 0xF4.
  ToMouse({0xF5});
  MouseReport(0x00, 0x00, 0x00);
  EXPECT_EQ(Packet(), Bytes{0xFA});
  ToMouse({0xF4});
  EXPECT_EQ(Packet(), Bytes{0xFA});
  MouseReport(0x00, 0x01, 0x00);
  EXPECT_EQ(Packet(), (Bytes{0x08, 0x00, 0x00}));
}

TEST_F(MouseTranslationTest, PacketThatDoesNotFitWholeIsDroppedWhole)
{
  ToMouse({0xF6, 0xF4});
  Packet();
  DisableMouseInterface();
  for (int i = 0; i < 41; ++i) {
    MouseReport(0x00, static_cast<uint8_t>(i), 0x00);
  }
  KbcQueueStore(gKbcQueues.AuxDataQueue, 0x77); // one loose byte: 124 queued
  ASSERT_EQ(KbcQueueCount(gKbcQueues.AuxDataQueue), 124);
  MouseReport(0x01, 0x04, 0x00); // fits: 127
  EXPECT_EQ(KbcQueueCount(gKbcQueues.AuxDataQueue), 127);

  Out(0x64, 0xA8);
  In(0x60);
  Vp.Time.Advance(1000); // the next byte a byte time later
  Status();
  Out(0x64, 0xA7);
  In(0x60); // 125 left
  ASSERT_EQ(KbcQueueCount(gKbcQueues.AuxDataQueue), 125);
  ASSERT_EQ(Status() & KbcStatusOutputFull, 0);

  // A keyboard byte held back by IRQ1 in service shows that the refill runs.
  Keys(0, {0x04});
  In(0x60);
  Vp.Pics.Begin(1);
  Keys(0);
  Vp.Pics.End(1);
  ASSERT_EQ(Status() & KbcStatusOutputFull, 0);
  MouseReport(0x02, 0x08, 0x00);
  EXPECT_EQ(KbcQueueCount(gKbcQueues.AuxDataQueue), 125) << "no partial packet";
  EXPECT_EQ(In(0x60), 0x9E);

  Out(0x64, 0xA8);
  const std::vector<HostByte> Rest = DrainSides();
  ASSERT_EQ(Rest.size(), 125u);
  EXPECT_EQ(Rest[121], (HostByte{0x77, true}));
  EXPECT_EQ(Rest[122], (HostByte{0x09, true})); // the packet that fitted, whole
  EXPECT_EQ(Rest[123], (HostByte{0x02, true}));
  EXPECT_EQ(Rest[124], (HostByte{0x00, true}));
}

} // namespace
