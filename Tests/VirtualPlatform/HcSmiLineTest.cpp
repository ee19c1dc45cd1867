// SPDX-License-Identifier: BSD-2-Clause-Patent
// The controllers' legacy-support SMI: taken while asserted, again after
// each handler, latched while in SMM, and an SMI storm when a handler makes
// no progress.
#include <gtest/gtest.h>

#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

namespace {

using vp::EhciController;

class HcSmiLineTest : public ::testing::Test {
protected:
  HcSmiLineTest()
  {
    Hc.WriteConfig(EhciController::UsbLegCtlStsRegister, 4, 0x2017);
  }

  vp::VirtualPlatform Vp;
  vp::UsbWorld World{Vp};
  EhciController &Hc = World.Controller(0);
  vp::UsbDevice Device{"d", {}};
};

TEST_F(HcSmiLineTest, FiresAgainAfterEachHandlerUntilTheSourceIsCleared)
{
  unsigned Calls = 0;
  Vp.HcSmi = [&] {
    EXPECT_TRUE(Vp.Smm.InSmm());
    if (++Calls >= 3) { // a handler that needs three rounds at first
      Vp.MmioWrite(Hc.Bar0() + EhciController::UsbStsRegister, 4, EhciController::StsPortChange);
    }
  };
  Hc.Plug(0, &Device);
  EXPECT_EQ(Calls, 3u);
  EXPECT_EQ(World.Storm(), "no");
  Hc.Unplug(0);
  EXPECT_EQ(Calls, 4u);
  EXPECT_FALSE(Hc.SmiAsserted());
}

TEST_F(HcSmiLineTest, AHandlerThatChangesNothingIsAStormAndTheLineFallsSilent)
{
  unsigned Calls = 0;
  Vp.HcSmi = [&] { ++Calls; };
  Hc.Plug(0, &Device);
  EXPECT_EQ(Calls, vp::HcSmiLine::StormRepeats);
  EXPECT_EQ(World.Storm(), "hc0 usblegctlsts=0x00042017");
  Hc.TransferDone(false);
  EXPECT_EQ(Calls, vp::HcSmiLine::StormRepeats);
}

TEST_F(HcSmiLineTest, ProgressEachTimeIsNoStorm)
{
  // Each SMI clears one source of two: the second SMI finds other registers.
  Vp.HcSmi = [&] {
    const uint32_t Sts = Hc.UsbSts() & EhciController::StsSources;
    Vp.MmioWrite(Hc.Bar0() + EhciController::UsbStsRegister, 4, Sts & (0u - Sts));
  };
  Hc.TransferDone(true);
  EXPECT_EQ(World.SmiLine().Fired(), 2u);
  EXPECT_EQ(World.Storm(), "no");
}

TEST_F(HcSmiLineTest, AnSmiAssertedInsideSmmIsTakenAfterTheReturn)
{
  unsigned Calls = 0;
  Vp.HcSmi = [&] {
    ++Calls;
    Vp.MmioWrite(Hc.Bar0() + EhciController::UsbStsRegister, 4, 0x3F);
  };
  {
    vp::SmmCore::SmiScope Smi(Vp.Smm);
    Hc.Plug(0, &Device);
    EXPECT_EQ(Calls, 0u);
  }
  EXPECT_EQ(Calls, 1u);
}

TEST_F(HcSmiLineTest, WithNoHandlerWiredNothingFires)
{
  Hc.Plug(0, &Device);
  EXPECT_EQ(World.SmiLine().Fired(), 0u);
  EXPECT_EQ(World.Storm(), "no");
}

} // namespace
