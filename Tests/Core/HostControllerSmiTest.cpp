// SPDX-License-Identifier: BSD-2-Clause-Patent
// The servicing of the EHCI legacy-support SMIs end to end: what the module
// writes to the controllers and calls in the host-controller driver, in
// order, for each pending source; the PCI window opened only for a
// controller whose memory space is off; an ownership change ending the SMI.
#include <cstring>

#include "Chipset/EhciLegacySupport.h"
#include "HcSmiRecorder.h"
#include "Image/PhysicalAddressSpace.h"
#include "Kbc.h"
#include "UsbFixture.h"
#include "UsbSmm/Core/UsbSmmCore.h"

namespace {

using Events = std::vector<std::string>;
using vp::EhciController;

constexpr uint32_t UsbStsSources = 0x3F;

std::string Hex32(uint32_t Value)
{
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08x", Value);
  return Text;
}

class HostControllerSmiTest : public UsbFixture {
protected:
  void SetUp() override
  {
    ASSERT_EQ(Start(), EFI_SUCCESS);
    Recorder.Clear();
  }

  EhciController &Hc(unsigned Index) { return World.Controller(Index); }
  void SetConfig(unsigned Index, unsigned Register, unsigned Width, uint32_t Value)
  {
    Vp.Pci.Write(Hc(Index).PciAddress() + Register, Width, Value);
  }
  // A device that takes a free port: a port change on that controller.
  void Plug(const std::string &Name, unsigned Index) { World.AttachDevice(Name, 8, 6, 0x50, 0, Index); }
  // The OS-owned semaphore changes while the BIOS-owned one is clear: an
  // ownership change with no request pending.
  void GiveBackByHand(unsigned Index)
  {
    SetConfig(Index, EhciController::UsbLegSupRegister + 2, 1, 0);
    SetConfig(Index, EhciController::UsbLegSupRegister + 3, 1, 1);
  }

  HcSmiRecorder Recorder{Vp, World};
};

struct PendingCase {
  const char *Name;
  unsigned Controller;
  bool HostSystemError;
  bool TransferError;
  bool Transfer;
  bool PortChange;
  Events Expected; // after "smi", each prefixed with the controller's name
};

void PrintTo(const PendingCase &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerSmiTestPending : public HostControllerSmiTest, public ::testing::WithParamInterface<PendingCase> {};

// Host system error, USB error, port change, transfer completion: each
// status bit cleared alone, right before the driver is told of it.
TEST_P(HostControllerSmiTestPending, ClearsEachStatusBitAloneAndTellsTheDriverInOrder)
{
  const PendingCase &C = GetParam();
  {
    vp::SmmCore::SmiScope Held(Vp.Smm); // the SMI is taken when this scope ends
    if (C.HostSystemError) {
      Hc(C.Controller).HostSystemError();
    }
    if (C.Transfer) {
      Hc(C.Controller).TransferDone(C.TransferError);
    }
    if (C.PortChange) {
      Plug("disk", C.Controller);
    }
  }
  Events Expected = {"smi"};
  for (const std::string &Event : C.Expected) {
    Expected.push_back("hc" + std::to_string(C.Controller) + " " + Event);
  }
  EXPECT_EQ(Recorder.Events(), Expected);
  EXPECT_EQ(Hc(C.Controller).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(World.Storm(), "no");
  EXPECT_TRUE(Asserts().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
  EverySource, HostControllerSmiTestPending,
  ::testing::Values(
    PendingCase{"Transfer", 0, false, false, true, false, {"usbsts=0x01", "HcTransferComplete"}},
    PendingCase{"TransferWithError", 0, false, true, true, false, {"usbsts=0x02", "usbsts=0x01", "HcTransferComplete"}},
    PendingCase{"PortChange", 1, false, false, false, true, {"usbsts=0x04", "PortChange"}},
    PendingCase{"PortChangeAndTransfer", 0, false, false, true, true,
                {"usbsts=0x04", "PortChange", "usbsts=0x01", "HcTransferComplete"}},
    PendingCase{"HostSystemError", 1, true, false, false, false, {"usbsts=0x10"}},
    PendingCase{"Everything", 1, true, true, true, true,
                {"usbsts=0x10", "usbsts=0x02", "usbsts=0x04", "PortChange", "usbsts=0x01", "HcTransferComplete"}}),
  [](const auto &Info) { return std::string(Info.param.Name); });
// clang-format on

TEST_F(HostControllerSmiTest, MemoryOnControllersAreServicedInOrderWithoutConfigWrite)
{
  {
    vp::SmmCore::SmiScope Held(Vp.Smm);
    Hc(1).TransferDone(false);
    Plug("disk", 0);
  }
  EXPECT_EQ(Recorder.Events(),
            (Events{"smi", "hc0 usbsts=0x04", "hc0 PortChange", "hc1 usbsts=0x01", "hc1 HcTransferComplete"}));
  EXPECT_NE(World.Bus().Record(World.Device("disk")), nullptr);
}

TEST_F(HostControllerSmiTest, WithoutTheDriversMembersTheStatusIsStillCleared)
{
  World.Hc().Core()->PortChange = nullptr;
  World.Hc().Core()->HcTransferComplete = nullptr;
  {
    vp::SmmCore::SmiScope Held(Vp.Smm);
    Hc(0).TransferDone(false);
    Plug("disk", 0);
  }
  EXPECT_EQ(Recorder.Events(), (Events{"smi", "hc0 usbsts=0x04", "hc0 usbsts=0x01"}));
  EXPECT_EQ(Hc(0).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(World.Storm(), "no");
}

// The OS (or a resource reassignment) moves BAR0 while the firmware owns
// the controller: the status is acknowledged where the controller decodes
// now, nothing is written at the old base, and the SMI lets go.
TEST_F(HostControllerSmiTest, StatusIsAcknowledgedWhereBar0DecodesNow)
{
  const uint32_t Started = Hc(0).Bar0();
  const uint32_t Moved = Started + 0x7800;
  SetConfig(0, EhciController::Bar0Register, 4, Moved);
  ASSERT_EQ(Hc(0).Bar0(), Moved);
  Recorder.Clear();

  Plug("disk", 0);

  EXPECT_EQ(Hc(0).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(World.Storm(), "no");
  for (const std::string &Event : Recorder.Events()) {
    EXPECT_EQ(Event.find("cfg"), std::string::npos) << Event; // memory space is on: no window to open
  }
  EXPECT_TRUE(Asserts().empty());
}

// A BAR0 of 0 is unassigned and decodes nothing (address 0 is memory):
// the controller is serviced through the recorded base, as with memory
// space off, and nothing is written at address 4.
TEST_F(HostControllerSmiTest, AnUnassignedBar0IsServicedThroughTheRecordedBase)
{
  SetConfig(0, EhciController::Bar0Register, 4, 0);
  Recorder.Clear();

  Hc(0).TransferDone(false);

  EXPECT_EQ(Recorder.Events(),
            (Events{"smi", "hc0 cfg 0x10/4=0xfe900000", "hc0 cfg 0x04/2=0x0006", "hc0 usbsts=0x01", "hc0 HcTransferComplete",
                    "hc0 cfg 0x04/2=0x0006", "hc0 cfg 0x10/4=0x00000000"}));
  EXPECT_EQ(Hc(0).Bar0(), 0u);
  EXPECT_EQ(Hc(0).UsbSts() & UsbStsSources, 0u);
  for (uint64_t Address = 0; Address < 8; ++Address) {
    EXPECT_EQ(Vp.LowMemory8(Address), 0u) << Address;
  }
  EXPECT_EQ(World.Storm(), "no");
}

// BAR0 moved where the controller does not answer: into memory (the first
// MiB is never a BAR, whatever bytes lie there), or into the PCI Express
// window (another function's configuration space, whose USBSTS does not
// show what USBLEGCTLSTS mirrors). Nothing is written there; the controller is serviced through the recorded base for
// the time of its servicing, and BAR0 is left as the OS put it.
struct MisplacedBarCase {
  const char *Name;
  uint32_t Bar0;
};

void PrintTo(const MisplacedBarCase &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerSmiTestMisplacedBar : public HostControllerSmiTest,
                                          public ::testing::WithParamInterface<MisplacedBarCase> {};

TEST_P(HostControllerSmiTestMisplacedBar, NothingIsWrittenWhereTheControllerDoesNotAnswer)
{
  const uint32_t Bar0 = GetParam().Bar0;
  SetConfig(0, EhciController::Bar0Register, 4, Bar0);
  if (Bar0 < vp::VirtualPlatform::LowMemorySize) {
    Vp.MmioWrite(Bar0 + EhciController::UsbStsRegister, 4, UsbStsSources); // memory that looks like a status
  }
  const uint32_t Before = Vp.MmioRead(Bar0 + EhciController::UsbStsRegister, 4);
  Recorder.Clear();

  Hc(0).TransferDone(false);

  EXPECT_EQ(Recorder.Events(),
            (Events{"smi", "hc0 cfg 0x10/4=0xfe900000", "hc0 cfg 0x04/2=0x0006", "hc0 usbsts=0x01", "hc0 HcTransferComplete",
                    "hc0 cfg 0x04/2=0x0006", "hc0 cfg 0x10/4=" + Hex32(Bar0)}));
  EXPECT_EQ(Vp.MmioRead(Bar0 + EhciController::UsbStsRegister, 4), Before);
  EXPECT_EQ(Hc(0).Bar0(), Bar0);
  EXPECT_EQ(Hc(0).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(World.Storm(), "no");
}

constexpr uint32_t SmramStart = static_cast<uint32_t>(vp::image::PhysicalAddressSpace::Smram.Base);

INSTANTIATE_TEST_SUITE_P(
  Cases, HostControllerSmiTestMisplacedBar,
  ::testing::Values(MisplacedBarCase{"IntoLowMemory", 0x00020000}, MisplacedBarCase{"IntoThePciExpressWindow", 0x89330000},
                    MisplacedBarCase{"IntoSmramStart", SmramStart},
                    MisplacedBarCase{"IntoSmramMiddle", SmramStart + vp::VirtualPlatform::SmramSize / 2},
                    MisplacedBarCase{"IntoSmramLastKiB", SmramStart + vp::VirtualPlatform::SmramSize - 0x400},
                    MisplacedBarCase{"OverTheChipsetRegisters", vp::PchModel::DefaultRcba + 0x1C00}),
  [](const auto &Info) { return std::string(Info.param.Name); });

// The base the host-controller driver recorded at the start came from BAR0
// too: an OS that put BAR0 into SMRAM before the firmware took the
// controller back has it recorded there. With BAR0 unusable now, no base
// is left: nothing is written at any address of the controller's, its USB
// SMIs go off (its status stays pending, unacknowledged) and its ownership
// SMI stays on; the other controller goes on typing.
struct RefusedBaseCase {
  const char *Name;
  uint32_t Recorded;
  uint8_t Reason; // EHCI_BLOCK_CHECK
};

void PrintTo(const RefusedBaseCase &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerSmiTestRefusedBase : public HostControllerSmiTest,
                                         public ::testing::WithParamInterface<RefusedBaseCase> {};

TEST_P(HostControllerSmiTestRefusedBase, NoBaseLeftTurnsTheControllersUsbSmisOff)
{
  const RefusedBaseCase &C = GetParam();
  auto *Record = static_cast<vp::HC_DRIVER_RECORD *>(World.Hc().Core()->HcTable[0].HcRecord);
  ASSERT_NE(Record, nullptr);
  Record->OperationalBase = C.Recorded;
  SetConfig(0, EhciController::CommandRegister, 2, 0x0000); // memory space off: only the recorded base is left
  Recorder.Clear();

  Hc(0).TransferDone(false);

  EXPECT_EQ(Recorder.Events(), (Events{"smi", "hc0 cfg 0x6c/4=0x00002000"}));
  EXPECT_EQ(Hc(0).Command(), 0x0000);
  EXPECT_EQ(Hc(0).UsbSts() & EhciController::StsInterrupt, EhciController::StsInterrupt);
  EXPECT_EQ(gHcRefusals.Reason[0], C.Reason);
  EXPECT_EQ(gHcRefusals.Reason[1], EhciBlockAllowed);
  EXPECT_EQ(World.Storm(), "no");

  World.AttachKeyboard("k", 1);
  World.Keys("k", 0, {0x04});
  EXPECT_EQ(gKbc.KbcOutputByte, 0x1E); // the make code of A, from the keyboard on controller 1
  EXPECT_EQ(World.Storm(), "no");
}

INSTANTIATE_TEST_SUITE_P(
  Cases, HostControllerSmiTestRefusedBase,
  ::testing::Values(RefusedBaseCase{"InSmram", SmramStart + 0x1000, EhciBlockInSmram},
                    RefusedBaseCase{"StraddlingSmramStart", SmramStart - 0x200, EhciBlockInSmram},
                    RefusedBaseCase{"StraddlingSmramEnd", SmramStart + vp::VirtualPlatform::SmramSize - 0x200,
                                    EhciBlockInSmram},
                    RefusedBaseCase{"InThePciExpressWindow", 0x800F8000, EhciBlockInPciExpressWindow},
                    RefusedBaseCase{"OverTheChipsetRegisters", vp::PchModel::DefaultRcba, EhciBlockOverChipset},
                    RefusedBaseCase{"InTheFirstMiB", 0x000F0000, EhciBlockInFirstMiB},
                    RefusedBaseCase{"AcrossFourGiB", 0xFFFFFE00, EhciBlockAbove4GiB}),
  [](const auto &Info) { return std::string(Info.param.Name); });

// A restart (command 1) starts the controller afresh: the driver records
// its base again, the refusal is over and its SMIs are served.
TEST_F(HostControllerSmiTest, ARefusedControllerIsServedAgainAfterARestart)
{
  auto *Record = static_cast<vp::HC_DRIVER_RECORD *>(World.Hc().Core()->HcTable[0].HcRecord);
  Record->OperationalBase = SmramStart;
  SetConfig(0, EhciController::CommandRegister, 2, 0x0000);
  Hc(0).TransferDone(false);
  ASSERT_EQ(gHcRefusals.Reason[0], EhciBlockInSmram);
  SetConfig(0, EhciController::CommandRegister, 2, 0x0006);

  ASSERT_EQ(Control(2), EFI_SUCCESS);
  ASSERT_EQ(Control(1), EFI_SUCCESS);

  EXPECT_EQ(gHcRefusals.Reason[0], EhciBlockAllowed);
  Recorder.Clear();
  Hc(0).TransferDone(false);
  EXPECT_EQ(Recorder.Events(), (Events{"smi", "hc0 usbsts=0x01", "hc0 HcTransferComplete"}));
  EXPECT_EQ(World.Storm(), "no");
}

// A controller that is gone reads all ones, ownership-change bit included:
// it is skipped, and the others are serviced and stay the firmware's.
TEST_F(HostControllerSmiTest, AControllerThatIsGoneIsSkippedAndHandsNothingOff)
{
  Hc(1).SetPresent(false);
  Recorder.Clear();

  Plug("disk", 0);

  EXPECT_EQ(Recorder.Events(), (Events{"smi", "hc0 usbsts=0x04", "hc0 PortChange"}));
  EXPECT_NE(World.Hc().Core()->HcTable[0].ControllerHandle, nullptr);
  EXPECT_NE(World.Hc().Core()->HcTable[1].ControllerHandle, nullptr);
  EXPECT_EQ(Vp.Smm.IoTrapCount(), 0u); // no hand-off: no reset trap
  EXPECT_EQ(World.Storm(), "no");
}

struct ClosedWindowCase {
  const char *Name;
  uint16_t Command;
  uint32_t Bar0;
};

void PrintTo(const ClosedWindowCase &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerSmiTestClosedWindow : public HostControllerSmiTest, public ::testing::WithParamInterface<ClosedWindowCase> {};

std::string ConfigWrite(unsigned Register, unsigned Width, uint32_t Value)
{
  char Text[40];
  std::snprintf(Text, sizeof Text, "hc0 cfg 0x%02x/%u=0x%0*x", Register, Width, static_cast<int>(2 * Width), Value);
  return Text;
}

// BAR0 and decoding are given for the servicing alone, and what the driver
// does through them (acknowledging the port, enumerating) works meanwhile.
TEST_P(HostControllerSmiTestClosedWindow, OpensBar0AndDecodingOnlyForTheServicing)
{
  const ClosedWindowCase &C = GetParam();
  const uint32_t Assigned = Hc(0).AssignedBar0();
  {
    vp::SmmCore::SmiScope Held(Vp.Smm);
    SetConfig(0, EhciController::Bar0Register, 4, C.Bar0);
    SetConfig(0, EhciController::CommandRegister, 2, C.Command);
    Hc(0).TransferDone(false);
    Plug("disk", 0);
    Recorder.Clear();
  }
  EXPECT_EQ(Recorder.Events(),
            (Events{"smi", ConfigWrite(0x10, 4, Assigned), ConfigWrite(0x04, 2, C.Command | 0x0006u), "hc0 usbsts=0x04",
                    "hc0 PortChange", "hc0 usbsts=0x01", "hc0 HcTransferComplete", ConfigWrite(0x04, 2, C.Command),
                    ConfigWrite(0x10, 4, C.Bar0)}));
  EXPECT_EQ(Hc(0).Command(), C.Command);
  EXPECT_EQ(Hc(0).Bar0(), C.Bar0);
  EXPECT_EQ(Hc(0).UsbSts() & UsbStsSources, 0u);
  EXPECT_NE(World.Bus().Record(World.Device("disk")), nullptr);
  EXPECT_EQ(World.Storm(), "no");
}

INSTANTIATE_TEST_SUITE_P(
  MemorySpaceOff, HostControllerSmiTestClosedWindow,
  ::testing::Values(ClosedWindowCase{"BusMasterOnly", 0x0004, vp::UsbWorld::Bar0Base},
                    ClosedWindowCase{"NothingAndNoBar", 0x0000, 0},
                    ClosedWindowCase{"ParityAndBarElsewhere", 0x0040, 0xFEA00000}),
  [](const auto &Info) { return std::string(Info.param.Name); });

// The OS gives a controller's recorded base to another controller, after
// moving the first into memory or switching its memory space off (a
// resource reassignment reusing the freed range). While the first one's
// window is open there, the other stops decoding: the status is
// acknowledged at the controller whose SMI it is, and the SMI lets go. The
// other may be one the OS owns, which the module does not service: it steps
// aside all the same and is left as the OS set it.
struct TakenBaseCase {
  const char *Name;
  uint16_t Command; // hc1's command register as the OS leaves it
  uint32_t Bar0;    // hc1's BAR0 as the OS leaves it; 0: where it was started
  bool OsOwnsHc0;
};

void PrintTo(const TakenBaseCase &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerSmiTestTakenBase : public HostControllerSmiTest, public ::testing::WithParamInterface<TakenBaseCase> {};

TEST_P(HostControllerSmiTestTakenBase, TheControllerAtTheRecordedBaseStepsAside)
{
  const TakenBaseCase &C = GetParam();
  if (C.OsOwnsHc0) {
    ASSERT_TRUE(World.OsClaim(0).Ok);   // the hand-off stops both
    ASSERT_EQ(Control(1), EFI_SUCCESS); // emulation again, on controller 1 only
    ASSERT_EQ(World.Hc().Core()->HcTable[0].ControllerHandle, nullptr);
  }
  const uint32_t Recorded = Hc(1).Bar0();
  const uint32_t Bar0 = C.Bar0 != 0 ? C.Bar0 : Recorded;
  const uint16_t Command0 = Hc(0).Command();
  SetConfig(1, EhciController::CommandRegister, 2, C.Command);
  SetConfig(1, EhciController::Bar0Register, 4, Bar0);
  SetConfig(0, EhciController::Bar0Register, 4, Recorded);
  Recorder.Clear();

  Hc(1).TransferDone(false);

  char Aside[40];
  char Back[40];
  std::snprintf(Aside, sizeof Aside, "hc0 cfg 0x04/2=0x%04x", Command0 & ~EhciController::CommandMemorySpace);
  std::snprintf(Back, sizeof Back, "hc0 cfg 0x04/2=0x%04x", Command0);
  char Open[40];
  char Close[40];
  std::snprintf(Open, sizeof Open, "hc1 cfg 0x04/2=0x%04x", C.Command | 0x0006u);
  std::snprintf(Close, sizeof Close, "hc1 cfg 0x04/2=0x%04x", C.Command);
  EXPECT_EQ(Recorder.Events(),
            (Events{"smi", "hc1 cfg 0x10/4=" + Hex32(Recorded), Open, Aside, "hc1 usbsts=0x01", "hc1 HcTransferComplete",
                    Close, "hc1 cfg 0x10/4=" + Hex32(Bar0), Back}));
  EXPECT_EQ(Hc(1).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(Hc(1).Bar0(), Bar0);
  EXPECT_EQ(Hc(0).Bar0(), Recorded);
  EXPECT_EQ(Hc(0).Command(), Command0);
  EXPECT_EQ(Hc(0).UsbLegSup() & 0x01000000u, C.OsOwnsHc0 ? 0x01000000u : 0u);
  EXPECT_EQ(World.Storm(), "no");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostControllerSmiTestTakenBase,
                         ::testing::Values(TakenBaseCase{"MovedIntoMemory", 0x0006, 0x00030000, false},
                                           TakenBaseCase{"SwitchedOff", 0x0000, 0, false},
                                           TakenBaseCase{"ByAControllerTheOsOwns", 0x0000, 0, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The controllers before the one with the ownership change are serviced as
// usual; then emulation starts again (no request is pending), the firmware
// takes its semaphore on every controller, and every controller's
// ownership change and USBSTS are acknowledged.
TEST_F(HostControllerSmiTest, AnOwnershipChangeComesAfterTheControllersBeforeIt)
{
  {
    vp::SmmCore::SmiScope Held(Vp.Smm);
    Plug("disk", 0);
    GiveBackByHand(1);
    Recorder.Clear();
  }
  EXPECT_EQ(Recorder.Events(),
            (Events{"smi", "hc0 usbsts=0x04", "hc0 PortChange", "hc0 cfg 0x68/4=0x00010001", "hc1 cfg 0x68/4=0x00010001",
                    "hc0 cfg 0x6c/4=0x20002017", "hc0 usbsts=0x17", "hc1 cfg 0x6c/4=0x20002017", "hc1 usbsts=0x17"}));
  EXPECT_EQ(Hc(1).UsbLegSup() & 0x01010000, 0x00010000u);
  EXPECT_EQ(Hc(1).UsbLegCtlSts(), 0x00002017u);
  EXPECT_EQ(World.Storm(), "no");
}

// A controller after the one with the ownership change waits for the next
// SMI: here its memory space is off, so the acknowledgement of the
// ownership change is not written to its USBSTS (nothing decodes it), and
// the next SMI services it.
TEST_F(HostControllerSmiTest, ControllersAfterAnOwnershipChangeWaitForTheNextSmi)
{
  {
    vp::SmmCore::SmiScope Held(Vp.Smm);
    SetConfig(1, EhciController::CommandRegister, 2, EhciController::CommandBusMaster);
    Hc(1).TransferDone(false);
    GiveBackByHand(0);
    Recorder.Clear();
  }
  EXPECT_EQ(Recorder.Events(),
            (Events{"smi", "hc0 cfg 0x68/4=0x00010001", "hc1 cfg 0x68/4=0x00010001", "hc0 cfg 0x6c/4=0x20002017",
                    "hc0 usbsts=0x17", "hc1 cfg 0x6c/4=0x20012017",
                    "smi", "hc1 cfg 0x10/4=0xfe901000", "hc1 cfg 0x04/2=0x0006", "hc1 usbsts=0x01",
                    "hc1 HcTransferComplete", "hc1 cfg 0x04/2=0x0004", "hc1 cfg 0x10/4=0xfe901000"}));
  EXPECT_EQ(Hc(1).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(World.Storm(), "no");
}

// Sources the OS may enable that nobody in the firmware serves: frame list
// rollover and async advance are acknowledged at USBSTS, the command and
// BAR write statuses in configuration space alone (enables as they were,
// no other status with them); none of them fires for ever.
struct UnservedCase {
  const char *Name;
  uint32_t Enables; // USBLEGCTLSTS enables the OS adds
  void (*Raise)(vp::VirtualPlatform &Vp, EhciController &Hc);
  Events Expected;
};

void PrintTo(const UnservedCase &C, std::ostream *Out) { *Out << C.Name; }

class HostControllerSmiTestUnserved : public HostControllerSmiTest, public ::testing::WithParamInterface<UnservedCase> {};

TEST_P(HostControllerSmiTestUnserved, IsAcknowledgedSoTheSmiLetsGo)
{
  const UnservedCase &C = GetParam();
  SetConfig(0, EhciController::UsbLegCtlStsRegister, 4, Hc(0).UsbLegCtlSts() | C.Enables);
  Recorder.Clear();

  C.Raise(Vp, Hc(0));

  EXPECT_EQ(Recorder.Events(), C.Expected);
  EXPECT_EQ(Hc(0).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(Hc(0).UsbLegCtlSts() & 0xE0000000u, 0u);
  EXPECT_EQ(World.Storm(), "no");
}

INSTANTIATE_TEST_SUITE_P(
  Cases, HostControllerSmiTestUnserved,
  ::testing::Values(
    UnservedCase{"FrameListRollover", 0x08, [](vp::VirtualPlatform &, EhciController &Hc) { Hc.FrameListRollover(); }, {"smi", "hc0 usbsts=0x08"}},
    UnservedCase{"AsyncAdvance", 0x20, [](vp::VirtualPlatform &Vp, EhciController &Hc) {
                   Vp.MmioWrite(Hc.Bar0() + EhciController::UsbCmdRegister, 4,
                                Hc.UsbCmd() | EhciController::CmdAsyncAdvanceDoorbell);
                 },
                 {"smi", "hc0 usbsts=0x20"}},
    UnservedCase{"BarWrite", 0x8000, [](vp::VirtualPlatform &Vp, EhciController &Hc) {
                   Vp.Pci.Write(Hc.PciAddress() + EhciController::Bar0Register, 4, Hc.Bar0());
                 },
                 {"hc0 cfg 0x10/4=0xfe900000", "smi", "hc0 cfg 0x6c/4=0x8000a017"}},
    UnservedCase{"CommandWrite", 0x4000, [](vp::VirtualPlatform &Vp, EhciController &Hc) {
                   Vp.Pci.Write(Hc.PciAddress() + EhciController::CommandRegister, 2, Hc.Command());
                 },
                 {"hc0 cfg 0x04/2=0x0006", "smi", "hc0 cfg 0x6c/4=0x40006017"}}),
  [](const auto &Info) { return std::string(Info.param.Name); });

// The OS puts BAR0 over its own memory and writes there just what the
// mirror shows: the checks before the write pass, but the acknowledgement,
// read back in configuration space, has not cleared the status. The
// controller is served through the recorded base instead, and the memory
// keeps the one write the check could not avoid.
TEST_F(HostControllerSmiTest, MemoryOverBar0ThatShowsTheStatusIsFoundOut)
{
  const uint64_t Ram = Vp.RamAddress(0x40000);
  SetConfig(0, EhciController::Bar0Register, 4, static_cast<uint32_t>(Ram));
  const uint32_t Mimic = EhciController::StsInterrupt;
  std::memcpy(Vp.Ram() + 0x40000 + EhciController::UsbStsRegister, &Mimic, sizeof Mimic);
  Recorder.Clear();

  Hc(0).TransferDone(false);

  EXPECT_EQ(Recorder.Events(), (Events{"smi", "hc0 cfg 0x10/4=0xfe900000", "hc0 cfg 0x04/2=0x0006", "hc0 usbsts=0x01",
                                       "hc0 HcTransferComplete", "hc0 cfg 0x04/2=0x0006", "hc0 cfg 0x10/4=" + Hex32(Ram)}));
  EXPECT_EQ(Hc(0).UsbSts() & UsbStsSources, 0u);
  EXPECT_EQ(gHcRefusals.Reason[0], EhciBlockAllowed);
  EXPECT_EQ(World.Storm(), "no");
}

// A refused controller is left alone at every later SMI, also when the OS
// enables the SMIs of its command and BAR writes: the window it would open
// again would raise them again, with no end. SMIs the OS turns on again are
// turned off.
TEST_F(HostControllerSmiTest, ARefusedControllerOpensNoWindowAgain)
{
  auto *Record = static_cast<vp::HC_DRIVER_RECORD *>(World.Hc().Core()->HcTable[0].HcRecord);
  Record->OperationalBase = Vp.RamAddress(0x40000); // memory, not the controller
  SetConfig(0, EhciController::CommandRegister, 2, 0x0000);
  SetConfig(0, EhciController::UsbLegCtlStsRegister, 4, Hc(0).UsbLegCtlSts() | 0xC000);
  Hc(0).TransferDone(false);
  ASSERT_EQ(gHcRefusals.Reason[0], EhciBlockNotAnswering);
  Recorder.Clear();

  const uint32_t Again = Hc(0).UsbLegCtlSts() | 0x01; // the OS again
  SetConfig(0, EhciController::UsbLegCtlStsRegister, 4, Again);

  EXPECT_EQ(Recorder.Events(), (Events{"hc0 cfg 0x6c/4=" + Hex32(Again), "smi", "hc0 cfg 0x6c/4=0x0000e000"}));
  EXPECT_EQ(World.Storm(), "no");
}

} // namespace
