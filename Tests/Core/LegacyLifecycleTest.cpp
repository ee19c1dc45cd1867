// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <string>

#include "CommBufferShapes.h"
#include "CoreFixture.h"
#include "ModuleImage.h"

namespace {

using Names = std::vector<std::string>;

class LegacyLifecycleTest : public CoreFixture {
protected:
  void SetUp() override
  {
    // A failed load ends SetUp here, and googletest then skips the test body, so no test goes on
    // without a loaded module.
    ASSERT_EQ(Load(), EFI_SUCCESS);
    AttachSiblings();
  }

  // Drives IRQ 1 by writing the PCH port directly, past the module, so a test can see whether the
  // next command clears it.
  void RaiseIrq1() { Vp.IoWrite(static_cast<uint16_t>(Vp.Pch.PmBase() + 0x70), 1, 1); }

  // Compares whole strings over everything recorded since the last clear, and gives 0 for a call
  // that was not made.
  unsigned Count(const std::string &What) const
  {
    unsigned N = 0;
    for (const auto &Call : Siblings.Calls) {
      N += Call.What == What ? 1 : 0;
    }
    return N;
  }
};

TEST_F(LegacyLifecycleTest, Command1StartsEverything)
{
  RaiseIrq1();
  // Without this check the zero expected after the start would also hold if the line had never
  // been driven.
  ASSERT_EQ(Vp.DrivenIrq(), 1u);

  EXPECT_EQ(Control(LegacyControlStart), EFI_SUCCESS);

  EXPECT_EQ(gSaveState.SmmCpu, vp::SmmCpuProtocol());
  EXPECT_EQ(Count("hc.start"), 4u);
  EXPECT_EQ(Count("bus.start"), 4u);
  // Four controllers are walked as indexes 0 to 3, and the index rests on the last one, not one
  // past it.
  EXPECT_EQ(gUsbSmmCore.CurrentController, 3u);
  EXPECT_EQ(gUsbSmmCore.ControllerPhase, 0u);

  const auto Usb = Vp.Smm.UsbRegistrations();
  // The order matters beyond this test: the port trap entry registers first, the controller SMI
  // second and the software SMI third, which the failed-registration test relies on to pick its
  // victim.
  ASSERT_EQ(Usb.size(), 2u);
  EXPECT_EQ(Usb[0].Handler, &KbcTrapEntry);
  EXPECT_EQ(Usb[0].Context.Type, UsbLegacy);
  EXPECT_EQ(Usb[0].Context.Device, gPlatformConfig.KbcTrapDevicePath); // the SMRAM copy
  EXPECT_EQ(Usb[1].Handler, &HcSmiHandler);
  EXPECT_EQ(Usb[1].Context.Type, UsbLegacy);
  EXPECT_EQ(Usb[1].Context.Device, gPlatformConfig.HcSmiDevicePath);
  const auto Sw = Vp.Smm.SwRegistrations();
  ASSERT_EQ(Sw.size(), 1u);
  EXPECT_EQ(Sw[0].Handler, &SwSmiEntry);
  EXPECT_EQ(Sw[0].Context.SwSmiInputValue, 0x25u);
  // The I/O trap belongs to the hand-off; a plain start registers none.
  EXPECT_EQ(Vp.Smm.IoTrapCount(), 0u);

  EXPECT_TRUE(TrapsOn());
  EXPECT_EQ(Vp.Pch.IrqGeneration, 0);
  EXPECT_EQ(Vp.DrivenIrq(), 0u);
  EXPECT_TRUE(Vp.Assertions().empty());
}

// The trapped ports reach the emulated controller only once the trap entry
// is registered for the policy's KBC trap device path.
TEST_F(LegacyLifecycleTest, TheEmulatedControllerAnswersTheHostOnlyWhileRunning)
{
  // 0xAA is the 8042 self-test command and 0x55 its good answer. With nobody behind the ports the
  // read gives 0xFF instead.
  Vp.HostOut(0x64, 0xAA);
  EXPECT_EQ(Vp.HostIn(0x60), 0xFF);

  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  Vp.HostOut(0x64, 0xAA);
  EXPECT_EQ(Vp.HostIn(0x60), 0x55);

  ASSERT_EQ(Control(LegacyControlStop), EFI_SUCCESS);
  Vp.HostOut(0x64, 0xAA);
  EXPECT_EQ(Vp.HostIn(0x60), 0xFF);
}

TEST_F(LegacyLifecycleTest, Command2UndoesTheStart)
{
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  // Leaves non-default values in the mouse flag and the repeat timer, so the zeros checked below
  // must come from the stop.
  gKbcDevice.MouseReady = 1;
  // Static, so the address stays valid even if a failing test leaves it in the global timer state.
  static EFI_USB2_HC_PROTOCOL RepeatHc;
  gRepeatTimer.RepeatTimerHc = &RepeatHc;
  // Has to follow the start, which would clear the line itself.
  RaiseIrq1();
  Siblings.Calls.clear();

  EXPECT_EQ(Control(LegacyControlStop), EFI_SUCCESS);

  EXPECT_TRUE(TrapsOff());
  EXPECT_EQ(Vp.DrivenIrq(), 0u);
  EXPECT_EQ(Vp.Smm.UsbCount() + Vp.Smm.SwCount() + Vp.Smm.IoTrapCount(), 0u);
  // The GUIDed handlers outlive a stop, since the next start command arrives through one of them.
  EXPECT_EQ(Vp.Smm.GuidedCount(), 2u);
  EXPECT_EQ(Count("bus.stop"), 4u);
  EXPECT_EQ(Count("hc.stop"), 4u);
  EXPECT_EQ(gSaveState.SmmCpu, nullptr);
  EXPECT_EQ(gKbcDevice.MouseReady, 0);
  EXPECT_EQ(gRepeatTimer.RepeatTimerHc, nullptr);
  EXPECT_EQ(gLegacyLifecycle.KbcTrapHandle, nullptr);
  EXPECT_EQ(gLegacyLifecycle.HcSmiHandle, nullptr);
  EXPECT_EQ(gLegacyLifecycle.SwSmiHandle, nullptr);
  EXPECT_TRUE(Vp.Assertions().empty());
}

TEST_F(LegacyLifecycleTest, Command2BeforeAnyStartOnlyDisablesTheTraps)
{
  // Turns the traps on without a start, so finding them off shows that the stop disables them even
  // when nothing is running.
  PchEnableKbcTraps();

  EXPECT_EQ(Control(LegacyControlStop), EFI_SUCCESS);

  EXPECT_TRUE(TrapsOff());
  EXPECT_TRUE(Siblings.Calls.empty());
  EXPECT_TRUE(Vp.Assertions().empty());
}

// Every command value but 1 and 2, also those whose low half reads 1 or 2:
// refused, and answered EFI_SUCCESS, the only refusal the SMM core takes.
TEST_F(LegacyLifecycleTest, OtherCommandsAreRefusedAndChangeNothing)
{
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  Siblings.Calls.clear();
  USB_SMM_CORE_PROTOCOL Before;
  std::memcpy(&Before, &gUsbSmmCore, sizeof Before);

  for (const uint64_t Command : {0ULL, 3ULL, 0xFFULL, 0x100000001ULL, 0x200000002ULL, 0x0100000000000002ULL, ~0ULL}) {
    EXPECT_EQ(Control(Command), EFI_SUCCESS) << Command;
  }
  EXPECT_TRUE(Vp.Smm.HandlerViolations().empty());

  EXPECT_TRUE(Siblings.Calls.empty());
  EXPECT_TRUE(TrapsOn());
  EXPECT_EQ(Vp.Smm.UsbCount(), 2u);
  EXPECT_EQ(Vp.Smm.SwCount(), 1u);
  EXPECT_EQ(std::memcmp(&Before, &gUsbSmmCore, sizeof Before), 0);
}

TEST_F(LegacyLifecycleTest, AMessageThatFailsItsChecksIsRefusedUnread)
{
  uint64_t SmramMessage = 0;
  for (const CommShape &Shape : BadCommShapes(Vp, LegacyControlStart, SmramMessage)) {
    EXPECT_EQ(Communicate(gLegacyUsbControlGuid, Shape.Buffer, Shape.Size), EFI_SUCCESS) << Shape.Name;
  }
  EXPECT_TRUE(Vp.Smm.HandlerViolations().empty());
  EXPECT_TRUE(Siblings.Calls.empty());
  EXPECT_TRUE(TrapsOff());
  EXPECT_EQ(gSaveState.SmmCpu, nullptr);
}

TEST_F(LegacyLifecycleTest, AnUnalignedMessageWithRoomToSpareIsTaken)
{
  void *Buffer = Message(LegacyControlStart, MessageOffset + 3);

  // The 64 bytes exceed the eight of the command, so the size is a minimum and not an exact match.
  EXPECT_EQ(Communicate(gLegacyUsbControlGuid, Buffer, 64), EFI_SUCCESS);
  EXPECT_TRUE(TrapsOn());
}

// A second start reaches the bindings again but keeps one registration of
// each handler, so the stop that follows leaves nothing registered.
TEST_F(LegacyLifecycleTest, ASecondStartRestartsControllersButRegistersNothingTwice)
{
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);

  // Four starts from each command, as the record is not cleared in between.
  EXPECT_EQ(Count("hc.start"), 8u);
  EXPECT_EQ(Vp.Smm.UsbCount(), 2u);
  EXPECT_EQ(Vp.Smm.SwCount(), 1u);

  ASSERT_EQ(Control(LegacyControlStop), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.UsbCount() + Vp.Smm.SwCount(), 0u);
}

TEST_F(LegacyLifecycleTest, StopAndStartLeaveTheEmulatedControllerAndItsQueuesAlone)
{
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  // Set after the first start, so a reset of the controller by either the stop or the second start
  // would show.
  gKbc.KbcCommandByte = 0x47;
  gKbc.KbcOutputByte = 0x9C;
  KbcQueueStore(gKbcQueues.KbdDataQueue, 0x1E);
  const KBC_CONTROLLER_STATE Controller = gKbc;

  ASSERT_EQ(Control(LegacyControlStop), EFI_SUCCESS);
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);

  EXPECT_EQ(std::memcmp(&Controller, &gKbc, sizeof Controller), 0);
  EXPECT_EQ(KbcQueueCount(gKbcQueues.KbdDataQueue), 1u);
}

// A start resets the IRQ-generation port, then announces a byte the host
// has not read yet as loading it did, so an interrupt-driven host wakes.
TEST_F(LegacyLifecycleTest, AStartRaisesTheIrqOfAWaitingByte)
{
  // Status bit 0 says a byte waits and bit 5 that it is the mouse's; command byte bits 0 and 1
  // enable the keyboard and mouse interrupts. So 0x19 with 0x47 gives IRQ 1 and 0x39 with 0x47
  // gives IRQ 12. 0x46 lacks bit 0 and 0x45 lacks bit 1, which silences the matching device, and
  // 0x18 has no byte waiting.
  struct Case {
    uint8_t Status, CommandByte;
    unsigned Driven;
  };
  // clang-format off
  const Case Cases[] = {
    {0x19, 0x47, 1}, {0x39, 0x47, 12}, {0x19, 0x46, 0}, {0x39, 0x45, 0}, {0x18, 0x47, 0},
  };
  // clang-format on
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "status " << int(C.Status) << " command byte " << int(C.CommandByte));
    ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
    gKbc.KbcStatus = C.Status;
    gKbc.KbcCommandByte = C.CommandByte;
    // A stale IRQ 1 makes the cases that expect 0 or 12 depend on the port being reset before the
    // byte is announced.
    RaiseIrq1();

    ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);

    EXPECT_EQ(Vp.DrivenIrq(), C.Driven);
    // Announcing the byte does not consume it: the status still shows it waiting.
    EXPECT_EQ(gKbc.KbcStatus, C.Status);
  }
}

TEST_F(LegacyLifecycleTest, AFailedRegistrationIsHandledAndNeverUnregistered)
{
  Vp.Smm.FailNextRegistration = EFI_OUT_OF_RESOURCES;
  Vp.Smm.FailRegistrationAfter = 2; // the software-SMI handler

  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.SwCount(), 0u);
  EXPECT_EQ(gLegacyLifecycle.SwSmiHandle, nullptr);

  ASSERT_EQ(Control(LegacyControlStop), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.UsbCount(), 0u);
  EXPECT_TRUE(Vp.Assertions().empty()); // the platform's refusal is no assertion
}

//
// Hand-off to the operating system, and the reset trap.
//

class LegacyLifecycleTestHandoff : public LegacyLifecycleTest {
protected:
  void SetUp() override
  {
    // The override hides the base SetUp, so it is called by hand; the module must be loaded before
    // the start below.
    LegacyLifecycleTest::SetUp();
    ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
    // Leaves only the hand-off's own calls for the tests to count.
    Siblings.Calls.clear();
    ASSERT_EQ(StopLegacyUsb(LegacyStopHandoff), EFI_SUCCESS);
  }
};

TEST_F(LegacyLifecycleTestHandoff, StopsTheControllersAndTrapsButKeepsTheHandlers)
{
  EXPECT_TRUE(TrapsOff());
  EXPECT_EQ(Count("hc.stop"), 4u);
  EXPECT_EQ(gSaveState.SmmCpu, nullptr);
  EXPECT_EQ(Vp.Smm.UsbCount(), 2u);
  EXPECT_EQ(Vp.Smm.SwCount(), 1u);

  const auto IoTraps = Vp.Smm.IoTrapRegistrations();
  ASSERT_EQ(IoTraps.size(), 1u);
  EXPECT_EQ(IoTraps[0].Handler, &ResetTrapHandler);
  // One byte wide and for writes only, so reads of 0x64 and accesses to its neighbours do not fire
  // it.
  EXPECT_EQ(IoTraps[0].Context.Address, 0x64);
  EXPECT_EQ(IoTraps[0].Context.Length, 1);
  EXPECT_EQ(IoTraps[0].Context.Type, WriteTrap);
  EXPECT_TRUE(Vp.Assertions().empty());
}

TEST_F(LegacyLifecycleTestHandoff, AfterwardsFEWrittenToPort64ResetsThePlatformAndFFDoesNot)
{
  Vp.HostOut(0x64, 0xFF);
  // The trap did see 0xFF, so the missing reset is the handler's decision and not a write that
  // went unnoticed.
  EXPECT_EQ(Vp.Pch.TrappedWriteData, 0xFFu);
  EXPECT_EQ(Vp.Reset.Resets, 0u);

  Vp.HostOut(0x64, 0xFE);
  EXPECT_EQ(Vp.Reset.Resets, 1u);
  EXPECT_TRUE(Vp.Reset.HardReset);
}

// The embedded controller's command port 0x66 and the other neighbours of
// 0x64 are no business of the reset trap.
TEST_F(LegacyLifecycleTestHandoff, FEWrittenBesidePort64ResetsNothing)
{
  for (uint16_t Port : {0x65, 0x66, 0x67, 0x63}) {
    Vp.HostOut(Port, 0xFE);
    EXPECT_EQ(Vp.Reset.Resets, 0u) << "port 0x" << std::hex << Port;
  }
  // Shows that the trap was live all along, so the silence above means something.
  Vp.HostOut(0x64, 0xFE);
  EXPECT_EQ(Vp.Reset.Resets, 1u);
}

TEST_F(LegacyLifecycleTestHandoff, ASecondHandOffKeepsOneResetTrap)
{
  ASSERT_EQ(StopLegacyUsb(LegacyStopHandoff), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.IoTrapCount(), 1u);

  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.IoTrapCount(), 0u);
}

// The reset trap goes before the controllers are started and the port
// traps enabled; the handlers kept over the hand-off are not doubled.
TEST_F(LegacyLifecycleTestHandoff, Command1UnregistersTheResetTrapFirst)
{
  // The value ~0u means not called yet: it confines the recording to the first call, and fails the
  // check for 0 if no call comes.
  unsigned ResetTrapsAtFirstSupported = ~0u;
  bool TrapsOffAtFirstSupported = false;
  Siblings.OnSupported = [&] {
    if (ResetTrapsAtFirstSupported == ~0u) {
      ResetTrapsAtFirstSupported = Vp.Smm.IoTrapCount();
      TrapsOffAtFirstSupported = TrapsOff();
    }
  };

  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);

  EXPECT_EQ(ResetTrapsAtFirstSupported, 0u);
  EXPECT_TRUE(TrapsOffAtFirstSupported);
  EXPECT_EQ(gLegacyLifecycle.ResetTrapHandle, nullptr);
  EXPECT_TRUE(TrapsOn());
  EXPECT_EQ(Vp.Smm.UsbCount(), 2u);
  EXPECT_EQ(Vp.Smm.SwCount(), 1u);
  // The self-test answer shows that the handler kept from before the hand-off serves the ports
  // again.
  Vp.HostOut(0x64, 0xAA);
  EXPECT_EQ(Vp.HostIn(0x60), 0x55);
}

TEST_F(LegacyLifecycleTestHandoff, AFullStopStillFindsTheKeptHandlersToUnregister)
{
  // The controllers are already stopped here, so the stop must not take that as a sign that
  // nothing is left to unregister.
  ASSERT_EQ(Control(LegacyControlStop), EFI_SUCCESS);

  EXPECT_EQ(Vp.Smm.UsbCount() + Vp.Smm.SwCount(), 0u);
  EXPECT_TRUE(Vp.Assertions().empty());
}

TEST_F(LegacyLifecycleTest, ResetTrapHandlerLooksOnlyAtTheLowByteOfTheTrappedData)
{
  // The handler reads the data from the PCH and needs none of its arguments, so it can be called
  // directly. 0x12FE has the low byte 0xFE and resets; 0xFE00 has the low byte 0 and leaves the
  // count at 1.
  Vp.Pch.TrappedWriteData = 0x12FE;
  EXPECT_EQ(ResetTrapHandler(nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Vp.Reset.Resets, 1u);

  Vp.Pch.TrappedWriteData = 0xFE00;
  EXPECT_EQ(ResetTrapHandler(nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Vp.Reset.Resets, 1u);
}

//
// The SMRAM pool: only the two device-path copies stay, through every path.
//

TEST_F(LegacyLifecycleTest, ThePoolHoldsOnlyTheTwoPathCopiesThroughStartStopAndHandOff)
{
  const uint64_t Kept = 2 * PlatformDevicePathLength;
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), Kept);
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), Kept);
  ASSERT_EQ(StopLegacyUsb(LegacyStopHandoff), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), Kept);
  ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
  ASSERT_EQ(Control(LegacyControlStop), EFI_SUCCESS);
  ASSERT_EQ(Control(7), EFI_SUCCESS); // refused
  ASSERT_EQ(Update(std::vector<uint8_t>(192, 0x11)), EFI_SUCCESS);
  EXPECT_EQ(Vp.Smm.OutstandingBytes(), Kept);
  EXPECT_EQ(Vp.Boot.Violations, 0u); // no SMI path reaches for boot services
}

TEST(LegacyLifecycleTestPool, FailedAllocationsLeaveNothingBehind)
{
  for (const int Successes : {0, 1}) {
    vp::VirtualPlatform Vp;
    // Has to be set before the module loads, because the path copies are made then. With 0
    // successes nothing is kept, with 1 a single copy.
    Vp.Smm.FailAllocationAfter = Successes;
    ASSERT_EQ(Vp.LoadModule(), EFI_SUCCESS);
    const uint64_t Kept = Successes * PlatformDevicePathLength;
    EXPECT_EQ(Vp.Smm.OutstandingBytes(), Kept);

    uint64_t Command = LegacyControlStart;
    UINTN Size = sizeof Command;
    // A plain TEST has no fixture helpers, so the command is placed in the platform's RAM and sent
    // by hand.
    std::memcpy(Vp.Ram(), &Command, sizeof Command);
    ASSERT_EQ(Vp.Smm.Communicate(gLegacyUsbControlGuid, Vp.Ram(), &Size), EFI_SUCCESS);
    Command = LegacyControlStop;
    std::memcpy(Vp.Ram(), &Command, sizeof Command);
    ASSERT_EQ(Vp.Smm.Communicate(gLegacyUsbControlGuid, Vp.Ram(), &Size), EFI_SUCCESS);
    EXPECT_EQ(Vp.Smm.OutstandingBytes(), Kept) << Successes;
  }
}

} // namespace
