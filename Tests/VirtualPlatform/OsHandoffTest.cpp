// SPDX-License-Identifier: BSD-2-Clause-Patent
// The operating system's hand-off model: it claims a controller and waits
// up to one second of virtual time for the firmware to let go.
#include "UsbWorldFixture.h"

namespace {

using vp::EhciController;

class OsHandoffTest : public UsbWorldFixture {};

TEST_F(OsHandoffTest, ClaimCompletesWithinTheSmiWhenTheFirmwareReleases)
{
  // The other two tests leave this unset, so there the firmware keeps its semaphore when the claim
  // arrives.
  ReleaseOnOsRequest = true;
  StartControllers();
  const uint64_t Before = Vp.Time.Now();
  const vp::OsHandoff::Result Claim = World.OsClaim(0);
  EXPECT_TRUE(Claim.Ok);
  EXPECT_EQ(Claim.WaitedMicroseconds, 0u);
  EXPECT_EQ(Vp.Time.Now(), Before);
  // Bit 24 is the OS-owned semaphore and bit 16 the BIOS-owned one, so 0x01000000 means that the
  // OS alone holds the controller.
  EXPECT_EQ(World.Controller(0).UsbLegSup() & 0x01010000, 0x01000000u);
  // Bit 29 is the ownership-change SMI status; left set, it could raise the SMI again.
  EXPECT_EQ(World.Controller(0).UsbLegCtlSts() & (1u << 29), 0u);

  World.OsRelease(0);
  EXPECT_EQ(World.Controller(0).UsbLegSup() & 0x01010000, 0u);
  EXPECT_EQ(World.Storm(), "no");
}

TEST_F(OsHandoffTest, ClaimTimesOutAfterOneSecondWhileTheFirmwareHolds)
{
  StartControllers();
  const uint64_t Before = Vp.Time.Now();
  const vp::OsHandoff::Result Claim = World.OsClaim(1);
  EXPECT_FALSE(Claim.Ok);
  EXPECT_EQ(Claim.WaitedMicroseconds, vp::OsHandoff::TimeoutMicroseconds);
  EXPECT_EQ(Vp.Time.Now() - Before, vp::OsHandoff::TimeoutMicroseconds);
  // Both semaphores stay set: the timeout neither withdraws the OS request nor clears the
  // firmware's bit.
  EXPECT_EQ(World.Controller(1).UsbLegSup() & 0x01010000, 0x01010000u); // nothing forced
}

TEST_F(OsHandoffTest, ALateReleaseIsSeenAtTheNextStep)
{
  StartControllers();
  const EhciController &Hc = World.Controller(0);
  // A one-byte write at 0x6A covers bits 16 to 23 of the register at 0x68, clearing the BIOS
  // semaphore without touching the OS one in the next byte.
  Vp.Time.ScheduleIn(250, [&] { Vp.Pci.Write(Hc.PciAddress() + 0x6A, 1, 0); });
  const vp::OsHandoff::Result Claim = World.OsClaim(0);
  EXPECT_TRUE(Claim.Ok);
  // The release at 250 us falls between two looks at the register, so the wait ends at 300.
  EXPECT_EQ(Claim.WaitedMicroseconds, 300u);
}

} // namespace
