// SPDX-License-Identifier: BSD-2-Clause-Patent
// The operating system taking the EHCI controllers over, and giving them
// back, end to end: one request hands off every controller within the SMI
// it raised, leaves no SMI source behind and arms the reset trap; an
// ownership change with no request pending starts emulation again; command
// 1 brings everything back; the SMRAM pool stays balanced throughout.
#include "UsbFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vp::EhciController;

constexpr uint32_t Semaphores = EhciController::LegSupBiosOwned | EhciController::LegSupOsOwned;
constexpr uint32_t EveryEnableAndStatus = EhciController::LegCtlEnables | EhciController::LegCtlStatusBits;
constexpr uint16_t KbcTrapEnables = 0x2F;

class HostControllerHandoffTest : public UsbFixture {
protected:
  using UsbFixture::UsbFixture;

  EhciController &Hc(unsigned Index) { return World.Controller(Index); }
  uint64_t Fired() { return World.SmiLine().Fired(); }
  bool TrapsOn() const { return (Vp.Pch.TrapRegister & KbcTrapEnables) == KbcTrapEnables; }
  bool TrapsOff() const { return (Vp.Pch.TrapRegister & KbcTrapEnables) == 0; }
  bool InUse(unsigned Index) { return World.Hc().Core()->HcTable[Index].ControllerHandle != nullptr; }

  // A keyboard "k" on hc0 and a mouse "m" on hc1, then command 1.
  void StartWithKeyboardAndMouse()
  {
    World.AttachKeyboard("k", 0);
    World.AttachMouse("m", 1);
    ASSERT_EQ(Start(), EFI_SUCCESS);
  }

  // A key typed on "k" and read back by a polling host.
  Bytes TypeA()
  {
    EXPECT_TRUE(World.Keys("k", 0, {0x04}));
    EXPECT_TRUE(World.Keys("k", 0, {}));
    return Drain();
  }

  // The OS-owned semaphore changes while the BIOS-owned one is clear.
  void GiveBackByHand(unsigned Index)
  {
    Vp.Pci.Write(Hc(Index).PciAddress() + EhciController::UsbLegSupRegister + 2, 1, 0);
    Vp.Pci.Write(Hc(Index).PciAddress() + EhciController::UsbLegSupRegister + 3, 1, 1);
  }

  // Every controller given up: not in use, the BIOS-owned semaphore clear,
  // the OS-owned one as the OS set it, no SMI enabled and no status left.
  void ExpectHandedOff(unsigned Claimed)
  {
    for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
      SCOPED_TRACE("hc" + std::to_string(Index));
      EXPECT_FALSE(InUse(Index));
      EXPECT_EQ(Hc(Index).UsbLegSup() & Semaphores, Index == Claimed ? EhciController::LegSupOsOwned : 0u);
      EXPECT_EQ(Hc(Index).UsbLegCtlSts() & EveryEnableAndStatus, 0u);
    }
    EXPECT_TRUE(TrapsOff());
    EXPECT_EQ(Vp.Smm.IoTrapCount(), 1u);
  }

  void ExpectRunning()
  {
    for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
      SCOPED_TRACE("hc" + std::to_string(Index));
      EXPECT_TRUE(InUse(Index));
      EXPECT_EQ(Hc(Index).UsbLegSup() & EhciController::LegSupBiosOwned, EhciController::LegSupBiosOwned);
      EXPECT_EQ(Hc(Index).UsbLegCtlSts() & EveryEnableAndStatus, 0x2017u);
    }
    EXPECT_TRUE(TrapsOn());
    EXPECT_EQ(Vp.Smm.IoTrapCount(), 0u);
  }
};

struct ClaimCase {
  const char *Name;
  unsigned Claimed;
  bool StopKeepsSmiEnables; // the host-controller driver's Stop leaves them to the core module
};

void PrintTo(const ClaimCase &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerHandoffTestClaim : public HostControllerHandoffTest, public ::testing::WithParamInterface<ClaimCase> {};

// One OS request, on either controller, hands off both within the SMI it
// raised; the other controller's claim then finds it released already, and
// nothing the OS or the devices do afterwards raises an SMI.
TEST_P(HostControllerHandoffTestClaim, OneRequestHandsOffEveryControllerWithinItsSmi)
{
  const unsigned Claimed = GetParam().Claimed;
  const unsigned Other = 1 - Claimed;
  World.Hc().StopKeepsSmiEnables = GetParam().StopKeepsSmiEnables;
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboardAndMouse());
  ExpectRunning();
  const uint64_t Before = Fired();

  const vp::OsHandoff::Result Claim = World.OsClaim(Claimed);
  EXPECT_TRUE(Claim.Ok);
  EXPECT_EQ(Claim.WaitedMicroseconds, 0u);
  EXPECT_EQ(Fired() - Before, 1u);
  ExpectHandedOff(Claimed);

  const vp::OsHandoff::Result Second = World.OsClaim(Other);
  EXPECT_TRUE(Second.Ok);
  EXPECT_EQ(Second.WaitedMicroseconds, 0u);

  World.OsRelease(Claimed);
  World.OsRelease(Other);
  World.Detach("k");
  World.AttachKeyboard("k2", Other);
  Hc(Claimed).HostSystemError();
  Vp.Time.Advance(100000);
  EXPECT_EQ(Fired() - Before, 1u);
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(TrapsOff());
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(EitherController, HostControllerHandoffTestClaim,
                         ::testing::Values(ClaimCase{"hc0", 0, false}, ClaimCase{"hc1", 1, false},
                                           ClaimCase{"hc0DriverKeepsSmiEnables", 0, true},
                                           ClaimCase{"hc1DriverKeepsSmiEnables", 1, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(HostControllerHandoffTest, AfterAHandOffOnlyFEWrittenToPort64ResetsThePlatform)
{
  World.AttachKeyboard("k", 0);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_TRUE(World.OsClaim(0).Ok);

  Out(0x64, 0xFF);
  Out(0x64, 0xAA);
  EXPECT_EQ(Vp.Reset.Resets, 0u);
  Out(0x64, 0xFE);
  EXPECT_EQ(Vp.Reset.Resets, 1u);
}

// Command 1 after a hand-off that the OS has given back: the reset trap
// goes, the controllers, traps and keyboard come back. A later give-back by
// the OS is an ownership change with no request pending and keeps
// emulation running.
TEST_F(HostControllerHandoffTest, Command1AfterTheOsGaveBackBringsTypingBack)
{
  World.AttachKeyboard("k", 0);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_TRUE(World.OsClaim(0).Ok);
  World.OsRelease(0);

  ASSERT_EQ(Start(), EFI_SUCCESS);
  ExpectRunning();
  EXPECT_EQ(TypeA(), (Bytes{0x1E, 0x9E}));

  World.OsRelease(0);
  ExpectRunning();
  EXPECT_EQ(Hc(0).UsbLegSup() & Semaphores, EhciController::LegSupBiosOwned);
  EXPECT_EQ(TypeA(), (Bytes{0x1E, 0x9E}));
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

// Command 1 while the OS still owns controller 0 (whoever can send the
// message must not take a controller from the OS): controller 0 stays the
// OS's, with no SMI enabled and its semaphores as they were, and the OS's
// next claim is answered at once; controller 1 runs for the firmware.
TEST_F(HostControllerHandoffTest, Command1LeavesAControllerTheOsOwnsAlone)
{
  World.AttachKeyboard("k", 0);
  World.AttachMouse("m", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_TRUE(World.OsClaim(0).Ok);
  const uint64_t Before = Fired();

  ASSERT_EQ(Start(), EFI_SUCCESS);
  EXPECT_FALSE(InUse(0));
  EXPECT_EQ(Hc(0).UsbLegSup() & Semaphores, EhciController::LegSupOsOwned);
  EXPECT_EQ(Hc(0).UsbLegCtlSts() & EveryEnableAndStatus, 0u);
  EXPECT_TRUE(InUse(1));
  EXPECT_EQ(Hc(1).UsbLegSup() & Semaphores, EhciController::LegSupBiosOwned);
  EXPECT_EQ(Hc(1).UsbLegCtlSts() & EveryEnableAndStatus, 0x2017u);
  EXPECT_TRUE(TrapsOn());

  const vp::OsHandoff::Result Claim = World.OsClaim(0);
  EXPECT_TRUE(Claim.Ok);
  EXPECT_EQ(Claim.WaitedMicroseconds, 0u);
  EXPECT_FALSE(World.Keys("k", 0, {0x04})); // nobody polls the OS's controller for the firmware
  EXPECT_EQ(Drain(), Bytes{});
  EXPECT_EQ(Fired() - Before, 0u);
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

// The BIOS-owned semaphore cleared by hand, then the OS-owned one changed:
// no request is pending, so emulation starts again and the firmware takes
// its semaphore back on every controller, within one SMI. The devices stay
// connected once.
class HostControllerHandoffTestNoRequest : public HostControllerHandoffTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(HostControllerHandoffTestNoRequest, AnOwnershipChangeWithoutARequestRestartsEmulation)
{
  const unsigned Changed = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboardAndMouse());
  const uint64_t Running = SmramHeld();
  const uint64_t Before = Fired();

  GiveBackByHand(Changed);
  EXPECT_EQ(Fired() - Before, 1u);
  ExpectRunning();
  for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
    EXPECT_EQ(Hc(Index).UsbLegSup() & Semaphores, EhciController::LegSupBiosOwned);
  }
  EXPECT_EQ(SmramHeld(), Running);
  EXPECT_EQ(World.Bus().History(World.Device("k"))->Connects, 1u);
  EXPECT_EQ(TypeA(), (Bytes{0x1E, 0x9E}));
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(EitherController, HostControllerHandoffTestNoRequest, ::testing::Values(0u, 1u),
                         [](const auto &Info) { return "hc" + std::to_string(Info.param); });

// Command 2 gives the controllers up as a hand-off does: the BIOS-owned
// semaphore released and no SMI enabled, so an OS claim later is answered
// at once. Command 1 takes them back.
TEST_F(HostControllerHandoffTest, AFullStopReleasesTheControllersAndAStartTakesThemBack)
{
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboardAndMouse());

  ASSERT_EQ(Stop(), EFI_SUCCESS);
  for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
    SCOPED_TRACE("hc" + std::to_string(Index));
    EXPECT_FALSE(InUse(Index));
    EXPECT_EQ(Hc(Index).UsbLegSup() & Semaphores, 0u);
    EXPECT_EQ(Hc(Index).UsbLegCtlSts() & EveryEnableAndStatus, 0u);
  }
  const vp::OsHandoff::Result Claim = World.OsClaim(0);
  EXPECT_TRUE(Claim.Ok);
  EXPECT_EQ(Claim.WaitedMicroseconds, 0u);
  World.OsRelease(0);

  ASSERT_EQ(Start(), EFI_SUCCESS);
  ExpectRunning();
  EXPECT_EQ(TypeA(), (Bytes{0x1E, 0x9E}));
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

// A start whose host-controller SMI handler cannot be registered (the
// failure goes to the assertion service) leaves no controller with an SMI
// that nobody would acknowledge: they are given up, and a device plugged
// afterwards raises no SMI storm. The next start tries again.
TEST_F(HostControllerHandoffTest, AStartWithoutItsHcSmiHandlerGivesTheControllersUp)
{
  World.AttachKeyboard("k", 0);
  Vp.Smm.FailNextRegistration = EFI_OUT_OF_RESOURCES;
  Vp.Smm.FailRegistrationAfter = 1; // the port-trap entry registers, HcSmiHandler fails
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_EQ(Vp.Smm.UsbCount(), 1u);

  for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
    SCOPED_TRACE("hc" + std::to_string(Index));
    EXPECT_FALSE(InUse(Index));
    EXPECT_EQ(Hc(Index).UsbLegSup() & Semaphores, 0u);
    EXPECT_EQ(Hc(Index).UsbLegCtlSts() & EveryEnableAndStatus, 0u);
  }
  World.AttachMouse("m", 1);
  Vp.Time.Advance(100000);
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty()); // the platform's refusal is handled, not reported

  ASSERT_EQ(Start(), EFI_SUCCESS);
  ExpectRunning();
  EXPECT_EQ(TypeA(), (Bytes{0x1E, 0x9E}));
}

// After command 2 nothing services the controllers, and nothing raises
// their SMI: plugging, unplugging and the OS claiming and giving back.
TEST_F(HostControllerHandoffTest, AfterAFullStopNoDeviceOrOsEventRaisesAnSmi)
{
  World.AttachKeyboard("k", 0);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  ASSERT_EQ(Stop(), EFI_SUCCESS);
  const uint64_t Before = Fired();

  World.AttachMouse("m", 1);
  World.Detach("k");
  World.OsClaim(0);
  World.OsRelease(0);
  World.OsClaim(1);
  Vp.Time.Advance(100000);
  EXPECT_EQ(Fired(), Before);
  EXPECT_EQ(World.Storm(), "no");
  for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
    EXPECT_EQ(Hc(Index).UsbLegCtlSts() & EhciController::LegCtlEnables, 0u);
  }
}

TEST_F(HostControllerHandoffTest, PoolStaysBalancedThroughHandOffsAndRestartsWithDevices)
{
  const uint64_t Loaded = SmramHeld();
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboardAndMouse());
  const uint64_t Running = SmramHeld();
  EXPECT_GT(Running, Loaded);

  for (unsigned Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    ASSERT_TRUE(World.OsClaim(Round % 2).Ok);
    EXPECT_EQ(SmramHeld(), Loaded);
    World.OsRelease(Round % 2);
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(SmramHeld(), Running);
    GiveBackByHand(1 - Round % 2);
    EXPECT_EQ(SmramHeld(), Running);
  }
  ASSERT_EQ(Stop(), EFI_SUCCESS);
  EXPECT_EQ(SmramHeld(), Loaded);
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

// The USB3 hook of this PCH does nothing, so what can be seen is the
// decode of "Usb3Setting" and a hand-off that ends the same whatever it
// reads.
struct Usb3Case {
  const char *Name;
  const char *Value; // NULL: no such option
  UINT8 Decoded;
};

void PrintTo(const Usb3Case &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerHandoffTestUsb3 : public HostControllerHandoffTest, public ::testing::WithParamInterface<Usb3Case> {
protected:
  HostControllerHandoffTestUsb3()
    : HostControllerHandoffTest([](vp::VirtualPlatform &Platform) {
        if (GetParam().Value != nullptr) {
          Platform.Setup.Set("Usb3Setting", GetParam().Value);
        }
      })
  {
  }
};

TEST_P(HostControllerHandoffTestUsb3, TheHandOffEndsTheSameWhateverUsb3SettingReads)
{
  EXPECT_EQ(gSetupOptions.Usb3Setting, GetParam().Decoded);
  World.AttachKeyboard("k", 1);
  ASSERT_EQ(Start(), EFI_SUCCESS);

  const vp::OsHandoff::Result Claim = World.OsClaim(1);
  EXPECT_TRUE(Claim.Ok);
  EXPECT_EQ(Claim.WaitedMicroseconds, 0u);
  ExpectHandedOff(1);
  EXPECT_EQ(World.HcSummary(0), "in-use=0 usblegsup=0x00000001 usblegctlsts=0x00000000 usbsts=0x00001000");
  EXPECT_EQ(World.HcSummary(1), "in-use=0 usblegsup=0x01000001 usblegctlsts=0x00000000 usbsts=0x00001000");
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryValue, HostControllerHandoffTestUsb3,
                         ::testing::Values(Usb3Case{"Enabled", "Enabled", Usb3SettingEnabled},
                                           Usb3Case{"Auto", "Auto", Usb3SettingAuto},
                                           Usb3Case{"Disabled", "Disabled", Usb3SettingOther},
                                           Usb3Case{"LowerCase", "enabled", Usb3SettingOther},
                                           Usb3Case{"Absent", nullptr, Usb3SettingOther}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
