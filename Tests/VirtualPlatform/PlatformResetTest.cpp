// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform put back to the state it was built in, without rebuilding
// it: after a run that touched every part (module loaded and started,
// devices typed on, memory and ports written, injections armed), a reset
// leaves nothing of it, and the module loads and works as on a fresh one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FuzzPlatform.h"
#include "Kbc.h"
#include "UsbSmmGuids.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes TypeA(fuzz::FuzzPlatform &Platform)
{
  EXPECT_TRUE(Platform.Usb().Keys("k", 0, {0x04}));
  EXPECT_TRUE(Platform.Usb().Keys("k", 0, {}));
  return Platform.Host().Drain();
}

TEST(PlatformResetTest, LeavesNothingOfARunAndLoadsAsAFreshPlatform)
{
  fuzz::FuzzPlatform Platform;
  vp::VirtualPlatform &Vp = Platform.Vp();
  Platform.BeginRunning();
  const uint64_t FreshLoad = Platform.LoadedPoolBytes();
  const uint64_t FreshRunning = Vp.Smm.OutstandingBytes();
  EXPECT_EQ(TypeA(Platform), (Bytes{0x1E, 0x9E}));

  // Touch what a reset must undo.
  Vp.HostOut(0x64, 0xD1);
  Vp.HostOut(0x60, 0xDF); // A20 through the output port
  Vp.MmioWrite(0x417, 1, 0x70);
  Vp.Ram()[0x4000] = 0x5A;
  Vp.Cpus[2].Rbx = 0x1234;
  Vp.Setup.Remove("BootMode");
  Vp.Policy.SetPolicyIds(1, 2, 3);
  Vp.Smm.FailAllocationAfter = 0;
  Vp.Serial.Write(0x3F8, 'x');
  Vp.HostIn(0x64);
  ASSERT_GT(Vp.Time.Now(), 0u);

  Platform.Begin(); // resets, then loads the module again

  EXPECT_EQ(Platform.LoadedPoolBytes(), FreshLoad);
  EXPECT_EQ(Vp.Smm.GuidedCount(), 2u); // only the entry point's two handlers
  EXPECT_EQ(Vp.Smm.UsbCount() + Vp.Smm.SwCount() + Vp.Smm.IoTrapCount(), 0u);
  EXPECT_EQ(Vp.Time.Now(), 0u);
  EXPECT_TRUE(Vp.Assertions().empty());
  EXPECT_EQ(Vp.PortA.Value, 0u);
  EXPECT_EQ(Vp.Pch.TrapRegister, 0u);
  EXPECT_EQ(Vp.DrivenIrq(), 0u);
  EXPECT_EQ(Vp.LowMemory8(0x417), 0u);
  EXPECT_EQ(Vp.Ram()[0x4000], 0u);
  EXPECT_EQ(Vp.Cpus[2].Rbx, 0u);
  EXPECT_EQ(Vp.Cpus.Count(), 4u);
  EXPECT_EQ(Vp.Policy.Block.PolicyIdA[0], 0u);
  EXPECT_EQ(Vp.Smm.FailAllocationAfter, -1);
  EXPECT_EQ(gKbc.KbcCommandByte, KBC_CONTROLLER_STATE{}.KbcCommandByte);
  const uint32_t PmTimer = Vp.Pch.PmTimer(); // the PCH keeps its clock
  Vp.Time.Advance(1000);
  EXPECT_NE(Vp.Pch.PmTimer(), PmTimer);

  Platform.BeginRunning();
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), FreshRunning);
  EXPECT_EQ(TypeA(Platform), (Bytes{0x1E, 0x9E}));
}

} // namespace
