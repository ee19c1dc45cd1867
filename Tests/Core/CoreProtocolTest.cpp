// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <cstring>
#include <string>

#include "CoreFixture.h"

namespace {

using Names = std::vector<std::string>;

class CoreProtocolTest : public CoreFixture {
protected:
  void SetUp() override
  {
    ASSERT_EQ(Load(), EFI_SUCCESS);
    ASSERT_TRUE(Siblings.Attach());
  }

  USB_SMM_CORE_PROTOCOL &Core = gUsbSmmCore;
};

TEST_F(CoreProtocolTest, StartAsksStartsAndHandsEachControllerToTheBusDriver)
{
  StartAllControllers();

  // Four controllers with three calls each. The check is fatal because the loop below indexes the
  // recorded calls directly.
  ASSERT_EQ(Siblings.Calls.size(), 12u);
  for (unsigned i = 0; i < 4; ++i) {
    // The calls are grouped by controller, not by kind: controller 2 has calls 6, 7 and 8.
    const SiblingStandIns::Call *Step = &Siblings.Calls[3 * i];
    const char *Order[] = {"hc.supported", "hc.start", "bus.start"};
    for (unsigned k = 0; k < 3; ++k) {
      EXPECT_EQ(Step[k].What, Order[k]) << i;
      EXPECT_EQ(Step[k].Controller, i);
      EXPECT_EQ(Step[k].Phase, 0u);
    }
    EXPECT_EQ(Step[0].This, &Core.HcBinding);
    // The entry is still free when the driver is asked; its handle appears only with the
    // host-controller start, in time for the bus driver.
    EXPECT_EQ(Step[0].Handle, nullptr);
    EXPECT_EQ(Step[1].This, &Core.HcBinding);
    EXPECT_EQ(Step[2].This, &Core.BusBinding);
    EXPECT_EQ(Step[2].Handle, Siblings.ControllerHandle(i)); // read after the host-controller start
  }
  EXPECT_EQ(Core.CurrentController, 3u);
  EXPECT_EQ(Core.ControllerPhase, 0u);
}

// Only exactly EFI_SUCCESS accepts: a warning is a refusal as much as an error.
TEST_F(CoreProtocolTest, StartSkipsEveryControllerNotAcceptedWithExactlySuccess)
{
  // EFI error codes have the top bit set and 1 does not, so a check that only looked for errors
  // would start this controller.
  Siblings.SupportedAnswer[1] = 1; // a warning
  Siblings.SupportedAnswer[2] = EFI_UNSUPPORTED;

  StartAllControllers();

  // Controllers 0 and 3 make three calls each, 1 and 2 only the question: 3 + 1 + 1 + 3 = 8.
  EXPECT_EQ(Siblings.Names(), (Names{"hc.supported", "hc.start", "bus.start", "hc.supported", "hc.supported",
                                     "hc.supported", "hc.start", "bus.start"}));
  EXPECT_EQ(Core.HcTable[1].ControllerHandle, nullptr);
  EXPECT_EQ(Core.HcTable[2].ControllerHandle, nullptr);
}

TEST_F(CoreProtocolTest, AStartLeavingItsEntryFreeReachesTheBusDriverWithHandle0)
{
  Siblings.StartFillsEntry[1] = false;

  StartAllControllers();

  // Call 5 is the third call of controller 1 (3 * 1 + 2): the start goes on to the bus driver
  // although the entry has no handle.
  EXPECT_EQ(Siblings.Calls[5].What, "bus.start");
  EXPECT_EQ(Siblings.Calls[5].Controller, 1u);
  EXPECT_EQ(Siblings.Calls[5].Handle, nullptr);
}

TEST_F(CoreProtocolTest, WithoutAHcDriverStartCallsNothingAndEndsOnIndex3)
{
  // A null Supported counts as no driver at all, so the bus driver is not called either, yet the
  // index still runs through to 3.
  Core.HcBinding.Supported = nullptr;

  StartAllControllers();

  EXPECT_TRUE(Siblings.Calls.empty());
  EXPECT_EQ(Core.CurrentController, 3u);
  EXPECT_EQ(Core.ControllerPhase, 0u);
}

// A host-controller driver may be there before the bus driver.
TEST_F(CoreProtocolTest, BindingMembersNotFilledAreNotCalled)
{
  Core.BusBinding.Start = nullptr;
  Core.BusBinding.Stop = nullptr;
  Core.HcBinding.Start = nullptr;
  Core.HcBinding.Stop = nullptr;
  // With no Start to fill an entry, the test marks one as in use by hand; otherwise the stop would
  // have nothing to do.
  Core.HcTable[2].ControllerHandle = Siblings.ControllerHandle(2);

  StartAllControllers();
  StopAllControllers();

  EXPECT_EQ(Siblings.Names(), (Names{"hc.supported", "hc.supported", "hc.supported", "hc.supported"}));
  // The entry is freed even though neither driver has a Stop to call.
  EXPECT_EQ(Core.HcTable[2].ControllerHandle, nullptr);
}

TEST_F(CoreProtocolTest, StopEndsEachControllerAndFreesItsEntryButKeepsItsAddresses)
{
  StartAllControllers();
  Siblings.Calls.clear();

  StopAllControllers();

  ASSERT_EQ(Siblings.Calls.size(), 8u);
  for (unsigned i = 0; i < 4; ++i) {
    // The bus driver is stopped before the host-controller driver beneath it: controller 1 has
    // calls 2 and 3.
    const SiblingStandIns::Call &Bus = Siblings.Calls[2 * i];
    const SiblingStandIns::Call &Hc = Siblings.Calls[2 * i + 1];
    EXPECT_EQ(Bus.What, "bus.stop");
    EXPECT_EQ(Bus.This, &Core.BusBinding);
    EXPECT_EQ(Hc.What, "hc.stop");
    EXPECT_EQ(Hc.This, &Core.HcBinding);
    for (const SiblingStandIns::Call *Call : {&Bus, &Hc}) {
      // Both calls still carry the handle, so clearing the entry before the host-controller
      // driver's Stop would fail here.
      EXPECT_EQ(Call->Handle, Siblings.ControllerHandle(i));
      EXPECT_EQ(Call->Controller, i);
      EXPECT_EQ(Call->Phase, 0u);
    }
    const USB_SMM_HC_ENTRY &Entry = Core.HcTable[i];
    EXPECT_EQ(Entry.HcRecord, nullptr);
    EXPECT_EQ(Entry.PortChangeContext, nullptr);
    EXPECT_EQ(Entry.ControllerHandle, nullptr);
    // Only the three pointers are cleared; zeroing the whole entry would lose these two addresses.
    EXPECT_EQ(Entry.OperationalBase, SiblingStandIns::OperationalBase(i));
    EXPECT_EQ(Entry.LegacySupportAddress, SiblingStandIns::LegacySupportAddress(i));
  }
  // USBSTS (operational base + 4): port change detect, one 32-bit write per controller.
  ASSERT_EQ(Siblings.OperationalWrites.size(), 4u);
  // The writes were not cleared after the start, so the count of four also shows that starting
  // makes none.
  for (unsigned i = 0; i < 4; ++i) {
    const SiblingStandIns::RegisterWrite &Write = Siblings.OperationalWrites[i];
    EXPECT_EQ(Write.Controller, i);
    EXPECT_EQ(Write.Offset, 4u);
    EXPECT_EQ(Write.Width, 4u);
    EXPECT_EQ(Write.Value, 4u);
  }
  EXPECT_EQ(Core.CurrentController, 3u);
}

// The register write goes to the base the host-controller driver's record
// names, not to the one kept in the entry, and only where the controller
// decodes now and no controller's registers are refused: the OS may have
// moved BAR0 since the start, or have had it recorded where it may not lie.
struct StopBaseCase {
  const char *Name;
  uint32_t Recorded; // controller 0's base in the driver's record
  uint32_t Bar0;     // controller 0's BAR0 as the OS left it
  bool Written;      // the port change is acknowledged at Recorded + 4
};

class CoreProtocolTestStopBase : public CoreProtocolTest, public ::testing::WithParamInterface<StopBaseCase> {};

TEST_P(CoreProtocolTestStopBase, StopWritesUsbStsOnlyWhereTheControllerDecodes)
{
  const StopBaseCase &C = GetParam();
  StartAllControllers();
  Core.HcTable[0].OperationalBase = 0;
  std::memcpy(Siblings.Record(0) + HcRecordOperationalBaseOffset, &C.Recorded, sizeof C.Recorded);
  Siblings.Config(0).Write(0x10, 4, C.Bar0);
  Siblings.OperationalWrites.clear();

  StopAllControllers();

  ASSERT_EQ(Siblings.OperationalWrites.size(), C.Written ? 4u : 3u);
  if (C.Written) {
    EXPECT_EQ(Siblings.OperationalWrites[0].Controller, (C.Recorded - SiblingStandIns::OperationalBase0) / 0x1000);
    EXPECT_EQ(Siblings.OperationalWrites[0].Offset, (C.Recorded & 0xFFF) + 4u);
  } else {
    EXPECT_EQ(Siblings.OperationalWrites[0].Controller, 1u);
  }
}

const uint32_t Elsewhere = SiblingStandIns::OperationalBase(3) + 0x400;

INSTANTIATE_TEST_SUITE_P(Cases, CoreProtocolTestStopBase,
                         ::testing::Values(StopBaseCase{"MovedAndRecorded", Elsewhere, Elsewhere, true},
                                           StopBaseCase{"RecordedWhereItNoLongerIs", Elsewhere,
                                                        SiblingStandIns::OperationalBase(0), false},
                                           StopBaseCase{"RecordedInSmram", 0x7E000000, 0x7E000000, false},
                                           StopBaseCase{"RecordedInThePciExpressWindow", 0x80000000, 0x80000000, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(CoreProtocolTest, StopWithNoControllerInUseCallsNothingAndLeavesTheIndex)
{
  StopAllControllers();

  EXPECT_TRUE(Siblings.Calls.empty());
  // Index and phase keep the values they had before the call. A stop that stepped through free
  // entries would leave 3, as the full stop does.
  EXPECT_EQ(Core.CurrentController, 0u);
  EXPECT_EQ(Core.ControllerPhase, 0xFFu);
}

TEST_F(CoreProtocolTest, AnEntryInUseWithoutARecordIsStoppedWithoutARegisterWrite)
{
  StartAllControllers();
  // The handle stays, so the entry is still in use. Without a record there is no base to write to:
  // three writes instead of four, and the entry is freed all the same.
  Core.HcTable[1].HcRecord = nullptr;

  StopAllControllers();

  EXPECT_EQ(Siblings.OperationalWrites.size(), 3u);
  EXPECT_EQ(Core.HcTable[1].ControllerHandle, nullptr);
}

TEST_F(CoreProtocolTest, StopOtherControllersKeepsThePolicysControllers)
{
  StartAllControllers();
  Siblings.Calls.clear();

  Core.StopOtherControllers();

  // Controllers 0 and 1 are the ones kept here; 2 and 3 go through the same
  // bus-then-host-controller stop as in a full stop.
  EXPECT_NE(Core.HcTable[0].ControllerHandle, nullptr);
  EXPECT_NE(Core.HcTable[1].ControllerHandle, nullptr);
  EXPECT_EQ(Core.HcTable[2].ControllerHandle, nullptr);
  EXPECT_EQ(Core.HcTable[3].ControllerHandle, nullptr);
  EXPECT_EQ(Siblings.Names(), (Names{"bus.stop", "hc.stop", "bus.stop", "hc.stop"}));
  EXPECT_EQ(Siblings.Calls[0].Controller, 2u);
}

} // namespace
