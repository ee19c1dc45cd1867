// SPDX-License-Identifier: BSD-2-Clause-Patent
// The running platform's snapshot put back in place: after a run that
// touched the ports, the queues, the IRQs, the devices and time, a restore
// leaves the platform as its set-up did, and a run from the snapshot
// behaves exactly as the same run after the whole set-up. A snapshot the
// run made stale (a device or pool block gone) is refused, and the set-up
// replayed; a pool block an input keeps still shows at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "FuzzPlatform.h"
#include "HostileInvariants.h"
#include "ModuleImage.h"
#include "PlatformSnapshot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a legacy host, the interrupt controllers, the USB side and the SMM
// core show of the platform, without changing it.
struct Observed {
  uint64_t Now;
  unsigned DrivenIrq;
  bool Irq1Pending;
  bool Irq12Pending;
  uint32_t Traps;
  uint8_t PortA;
  uint64_t PoolBytes;
  unsigned Handlers;
  uint8_t Status;
  uint8_t CommandByte;
  Bytes Queues;                         // every queue's bytes, oldest first
  vp::probe::KbcDeviceSettings Devices; // the emulated devices' settings
  std::string Controllers;
  size_t KeyboardReports;
  size_t MouseReports;
  size_t WaitingCompletions;
  size_t Enumerated;
  size_t HostBytes;
  bool operator==(const Observed &) const = default;
};

std::ostream &operator<<(std::ostream &Out, const Observed &What)
{
  return Out << "time " << What.Now << " irq " << What.DrivenIrq << " pending " << What.Irq1Pending << What.Irq12Pending
             << " traps " << What.Traps << " pool " << What.PoolBytes << " handlers " << What.Handlers << " status "
             << unsigned{What.Status} << " command byte " << unsigned{What.CommandByte} << " queued "
             << What.Queues.size() << " " << What.Controllers << " reports " << What.KeyboardReports << "/"
             << What.MouseReports << " waiting " << What.WaitingCompletions << " enumerated " << What.Enumerated
             << " host bytes " << What.HostBytes;
}

Observed Observe(fuzz::FuzzPlatform &Platform)
{
  vp::VirtualPlatform &Vp = Platform.Vp();
  vp::UsbWorld &Usb = Platform.Usb();
  Observed What{};
  What.Now = Vp.Time.Now();
  What.DrivenIrq = Vp.DrivenIrq();
  What.Irq1Pending = Vp.Pics.Pending(1);
  What.Irq12Pending = Vp.Pics.Pending(12);
  What.Traps = Vp.Pch.TrapRegister;
  What.PortA = Vp.PortA.Value;
  What.PoolBytes = Vp.Smm.OutstandingBytes();
  What.Handlers = Vp.Smm.GuidedCount() + Vp.Smm.UsbCount() + Vp.Smm.SwCount() + Vp.Smm.IoTrapCount();
  What.Status = vp::probe::Kbc().Status;
  What.CommandByte = vp::probe::Kbc().CommandByte;
  const vp::probe::KbcQueueBytes Queues = vp::probe::KbcQueues();
  for (const Bytes *Waiting : {&Queues.KbdData, &Queues.KbdReply, &Queues.AuxData, &Queues.AuxReply}) {
    What.Queues.push_back(static_cast<uint8_t>(Waiting->size()));
    What.Queues.insert(What.Queues.end(), Waiting->begin(), Waiting->end());
  }
  What.Devices = vp::probe::KbcDevice();
  What.Controllers = Usb.HcSummary(0) + " " + Usb.HcSummary(1);
  What.KeyboardReports = Usb.Device("k").QueuedReports();
  What.MouseReports = Usb.Device("m").QueuedReports();
  What.WaitingCompletions = Usb.Hc().WaitingCompletions(0) + Usb.Hc().WaitingCompletions(1);
  What.Enumerated = Usb.Bus().Enumerated();
  What.HostBytes = Platform.Host().KeyboardBytes().size() + Platform.Host().MouseBytes().size();
  return What;
}

// A run that leaves something in every part: LEDs and typematic rate set
// through the ports, a key held into repeat, a mouse report waiting with
// IRQ 12 in service, a byte left in the output buffer.
void Mess(fuzz::FuzzPlatform &Platform)
{
  vp::LegacyHost &Host = Platform.Host();
  Host.Out(0x60, 0xED);
  Host.Out(0x60, 0x07);
  Host.Out(0x60, 0xF3);
  Host.Out(0x60, 0x00);
  Host.Drain();
  static_cast<vp::HidKeyboard &>(Platform.Usb().Device("k")).SetKeys(0x02, {0x04, 0x05});
  Host.Wait(40000);
  Host.SetInService(12, true);
  static_cast<vp::HidMouse &>(Platform.Usb().Device("m")).Move(5, -3, 1);
  Host.Wait(20000);
  Host.Out(0x64, 0xD2);
  Host.Out(0x60, 0x42);
}

TEST(PlatformSnapshotTest, ARestoreLeavesWhatTheSetUpLeft)
{
  fuzz::FuzzPlatform Platform;
  Platform.BeginRunning();
  const Observed SetUp = Observe(Platform);
  Mess(Platform);
  const Observed Messed = Observe(Platform);
  ASSERT_NE(Messed, SetUp);

  Platform.BeginRunning();
  EXPECT_EQ(Platform.Restored, 1u);
  EXPECT_EQ(Platform.Replayed, 1u);
  EXPECT_EQ(Observe(Platform), SetUp);
  EXPECT_TRUE(Platform.UnchangedSinceSnapshot());
  EXPECT_TRUE(Platform.Vp().Assertions().empty());

  // From the snapshot the same run goes exactly as after the set-up.
  Mess(Platform);
  EXPECT_EQ(Observe(Platform), Messed);
  fuzz::Findings Found;
  fuzz::CheckEnd(Platform, Found);
  EXPECT_TRUE(Found.empty()) << Found.front();
}

TEST(PlatformSnapshotTest, RunsFromItMatchAFreshSetUp)
{
  Observed Fresh;
  Bytes FreshTyped;
  {
    fuzz::FuzzPlatform Whole;
    Whole.UseSnapshots = false;
    Whole.BeginRunning();
    Whole.BeginRunning();
    EXPECT_EQ(Whole.Replayed, 2u);
    Mess(Whole);
    Fresh = Observe(Whole);
    Whole.Host().Drain();
    EXPECT_TRUE(Whole.Usb().Keys("k", 0, {0x1D}));
    FreshTyped = Whole.Host().Drain();
  }
  fuzz::FuzzPlatform Platform;
  for (int Run = 0; Run < 3; ++Run) {
    Platform.BeginRunning();
    Mess(Platform);
    EXPECT_EQ(Observe(Platform), Fresh) << "run " << Run;
    Platform.Host().Drain();
    EXPECT_TRUE(Platform.Usb().Keys("k", 0, {0x1D}));
    EXPECT_EQ(Platform.Host().Drain(), FreshTyped) << "run " << Run;
  }
  EXPECT_EQ(Platform.Restored, 2u);
}

TEST(PlatformSnapshotTest, AStaleSnapshotIsRefusedAndTheSetUpReplayed)
{
  fuzz::FuzzPlatform Platform;
  Platform.BeginRunning();
  const Observed SetUp = Observe(Platform);
  const auto Saved = Platform.Vp().TakeSnapshot();
  ASSERT_NE(Saved, nullptr);

  Platform.Usb().Detach("k"); // its bus record and pool blocks go
  EXPECT_FALSE(Platform.UnchangedSinceSnapshot());
  const uint64_t Bytes = Platform.Vp().Smm.OutstandingBytes();
  EXPECT_FALSE(Platform.Vp().Restore(*Saved)); // refused, and nothing changed
  EXPECT_EQ(Platform.Vp().Smm.OutstandingBytes(), Bytes);

  Platform.BeginRunning();
  EXPECT_EQ(Platform.Restored, 0u);
  EXPECT_EQ(Platform.Replayed, 2u);
  EXPECT_EQ(Observe(Platform), SetUp);
  EXPECT_TRUE(Platform.Usb().Keys("k", 0, {0x04}));
  EXPECT_EQ(Platform.Host().Drain(), (std::vector<uint8_t>{0x1E}));
}

TEST(PlatformSnapshotTest, APoolBlockAnInputKeepsIsStillFound)
{
  fuzz::FuzzPlatform Platform;
  Platform.BeginRunning();
  Platform.BeginRunning();
  ASSERT_EQ(Platform.Restored, 1u);
  void *Block = nullptr;
  ASSERT_EQ(Platform.Vp().Smst.SmmAllocatePool(EfiRuntimeServicesData, 24, &Block), EFI_SUCCESS);
  fuzz::Findings Found;
  fuzz::CheckEnd(Platform, Found);
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_NE(Found.front().find("SMRAM pool holds"), std::string::npos) << Found.front();
  Platform.Vp().Smst.SmmFreePool(Block);
}

} // namespace
