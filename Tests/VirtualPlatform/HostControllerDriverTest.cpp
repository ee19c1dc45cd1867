// SPDX-License-Identifier: BSD-2-Clause-Patent
// The sibling host-controller driver: its bindings fill the HcTable and take
// the legacy-support registers, interrupt transfers complete at their
// polling interval and wait for HcTransferComplete, and the repeat timer's
// pseudo transfer ticks once per period.
#include <cstring>

#include "UsbWorldFixture.h"

namespace {

using vp::EhciController;

// Runs the host-controller driver against virtual EHCI controllers, on a virtual clock that tests
// move forward themselves. Completed transfers end up in Completions with the time of delivery, so
// a test can compare exact times, in microseconds from the moment it noted before starting. Most
// tests start the controllers first, because the table entries, the protocol and the transfers
// exist only from then on.
class HostControllerDriverTest : public UsbWorldFixture {
protected:
  // The protocol takes a plain function pointer, so this is static and reaches the running test
  // through Current. The data is left empty on purpose: for a tick only the length, the result and
  // the time count.
  static EFI_STATUS EFIAPI Tick(VOID *, UINTN Length, VOID *Context, UINT32 Result)
  {
    Current->Completions.push_back({{}, Length, Context, Result, Current->Vp.Time.Now()});
    return EFI_SUCCESS;
  }

  // Starts the pseudo transfer, or cancels it when IsNew is FALSE; address 127 and endpoint 0xFF
  // identify it in both calls. The protocol is looked up anew each time, so the controllers must
  // have been started: otherwise Hc stays null and is dereferenced.
  EFI_STATUS Pseudo(BOOLEAN IsNew, UINTN PollingInterval = 14, UINT8 *Toggle = &Zero)
  {
    EFI_USB2_HC_PROTOCOL *Hc = nullptr;
    Vp.Smm.LocateProtocol(&gEfiUsb2HcProtocolGuid, reinterpret_cast<void **>(&Hc));
    return Hc->AsyncInterruptTransfer(Hc, 127, 0xFF, EFI_USB_SPEED_HIGH, 8, IsNew, Toggle, PollingInterval, 8, nullptr,
                                      IsNew ? Tick : nullptr, nullptr);
  }

  std::vector<uint64_t> CompletionTimes() const
  {
    std::vector<uint64_t> Times;
    for (const Completion &Entry : Completions) {
      Times.push_back(Entry.Time);
    }
    return Times;
  }

  // A valid data toggle for the default argument of Pseudo. It has to be static, since a default
  // argument cannot name a non-static member.
  static inline UINT8 Zero = 0;
};

TEST_F(HostControllerDriverTest, SupportedAnswersForTheControllersThatExist)
{
  for (UINTN Index : {0, 1, 2, 3, 7}) {
    // The binding takes the controller to answer for from CurrentController, not from its
    // arguments. Indexes 0 and 1 exist, the others do not.
    Core.CurrentController = Index;
    EXPECT_EQ(Core.HcBinding.Supported(&Core.HcBinding, nullptr, nullptr), Index < 2 ? EFI_SUCCESS : EFI_UNSUPPORTED);
  }
  // The binding also checks This: a call with the bus driver's binding is refused.
  EXPECT_EQ(Core.HcBinding.Supported(&Core.BusBinding, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HostControllerDriverTest, StartFillsTheEntryAndTakesTheLegacySupport)
{
  EhciController &Hc1 = World.Controller(1);
  // This turns off memory space and bus mastering, and the start has to turn both on again,
  // checked below as 0x06 in the command register.
  Vp.Pci.Write(Hc1.PciAddress() + EhciController::CommandRegister, 2, 0); // as the platform may leave it
  StartControllers();

  const USB_SMM_HC_ENTRY &Entry = Core.HcTable[1];
  UINT64 PciAddress;
  UINT32 OperationalBase;
  // The record is opaque to the test, so its fields are copied out by byte offset, which makes no
  // assumption about a type or alignment.
  std::memcpy(&PciAddress, static_cast<uint8_t *>(Entry.HcRecord) + HcRecordPciAddressOffset, 8);
  std::memcpy(&OperationalBase, static_cast<uint8_t *>(Entry.HcRecord) + HcRecordOperationalBaseOffset, 4);
  EXPECT_EQ(PciAddress, 0x1AULL << 15);
  EXPECT_EQ(OperationalBase, Hc1.Bar0());
  EXPECT_EQ(Entry.OperationalBase, Hc1.Bar0());
  EXPECT_EQ(Entry.LegacySupportAddress, (0x1AULL << 15) + 0x68);
  EXPECT_NE(Entry.PortChangeContext, nullptr);
  // The two pointers must differ, because transfer completion and port change each accept only
  // their own one.
  EXPECT_NE(Entry.PortChangeContext, Entry.HcRecord);
  void *Protocol = nullptr;
  EXPECT_EQ(Vp.Smm.HandleProtocol(Entry.ControllerHandle, &gEfiUsb2HcProtocolGuid, &Protocol), EFI_SUCCESS);
  EXPECT_NE(Core.HcTable[0].ControllerHandle, Entry.ControllerHandle);

  // 0x2017 enables the SMI for bits 0, 1, 2 and 4 (transfer, error, port change, host system
  // error) and bit 13 (ownership change).
  EXPECT_EQ(Hc1.UsbLegCtlSts(), 0x00002017u);
  // Bit 16 is the BIOS-owned semaphore and bit 24 the OS-owned one: the driver holds the
  // controller and the OS does not.
  EXPECT_EQ(Hc1.UsbLegSup() & 0x01010000, 0x00010000u);
  EXPECT_EQ(Hc1.Command() & 0x06, 0x06);
  EXPECT_TRUE(Hc1.Running());
  EXPECT_EQ(World.HcSummary(1), "in-use=1 usblegsup=0x00010001 usblegctlsts=0x00002017 usbsts=0x00000000");

  StopControllers();
  EXPECT_FALSE(Hc1.Running());
  // Entry is a reference into HcTable and shows the table as it is after the stop, so the old
  // handle is asked of World.Hc().
  EXPECT_EQ(Vp.Smm.HandleProtocol(World.Hc().ControllerHandle(1), &gEfiUsb2HcProtocolGuid, &Protocol), EFI_UNSUPPORTED);
  EXPECT_EQ(World.Hc().Record(1).OperationalBase, Hc1.Bar0()); // the record stays readable
  EXPECT_EQ(Hc1.UsbLegCtlSts(), 0x00000000u);                  // its SMIs go off with it
  EXPECT_EQ(Hc1.UsbLegSup() & 0x00010000, 0x00010000u);        // the semaphore is not the driver's
  EXPECT_EQ(World.HcSummary(1).substr(0, 8), "in-use=0");
}

// A BAR0 the OS moved where nothing reaches the controller (memory below
// 1 MiB, the PCI Express window, normal RAM, SMRAM) is not taken at start:
// the platform firmware's assignment is programmed again and recorded, so
// the driver never records a base in memory.
TEST_F(HostControllerDriverTest, StartReassignsABar0NothingReaches)
{
  const uint32_t InRam = static_cast<uint32_t>(Vp.RamAddress(0x80000));
  const uint32_t InSmram = static_cast<uint32_t>(Vp.SmramBase() + 0x1000);
  // One address for each kind of place named above, in the same order. Every round ends with a
  // stop, so the next one starts the controller from its new BAR0 again.
  for (const uint32_t Moved : {0x00020000u, 0x87901000u, InRam, InSmram}) {
    EhciController &Hc0 = World.Controller(0);
    Vp.Pci.Write(Hc0.PciAddress() + EhciController::Bar0Register, 4, Moved);
    StartControllers();

    UINT32 OperationalBase;
    std::memcpy(&OperationalBase, static_cast<uint8_t *>(Core.HcTable[0].HcRecord) + HcRecordOperationalBaseOffset, 4);
    EXPECT_EQ(Hc0.Bar0(), Hc0.AssignedBar0()) << std::hex << Moved;
    // The register alone is not enough: a record still holding the moved address would send later
    // register accesses into memory.
    EXPECT_EQ(OperationalBase, Hc0.AssignedBar0()) << std::hex << Moved;
    EXPECT_TRUE(Hc0.Running()) << std::hex << Moved;
    StopControllers();
  }
}

// The OS moved controller 0 into memory and gave its range to controller 1:
// the assignment is not programmed over controller 1 (both would answer
// there), and controller 0 is not started.
TEST_F(HostControllerDriverTest, StartTakesNoAssignmentAnotherControllerHolds)
{
  EhciController &Hc0 = World.Controller(0);
  EhciController &Hc1 = World.Controller(1);
  Vp.Pci.Write(Hc0.PciAddress() + EhciController::Bar0Register, 4, 0x00020000);
  // Controller 1 now answers at the range that controller 0 would fall back to.
  Vp.Pci.Write(Hc1.PciAddress() + EhciController::Bar0Register, 4, Hc0.AssignedBar0());
  Core.CurrentController = 0;
  {
    vp::SmmCore::SmiScope Smi(Vp.Smm);
    EXPECT_EQ(Core.HcBinding.Start(&Core.HcBinding, nullptr, nullptr), EFI_DEVICE_ERROR);
  }
  // A refused start leaves no traces: BAR0 is still where the OS put it, the controller does not
  // run and the table entry stays free.
  EXPECT_EQ(Hc0.Bar0(), 0x00020000u);
  EXPECT_FALSE(Hc0.Running());
  EXPECT_EQ(Core.HcTable[0].ControllerHandle, nullptr);
  EXPECT_EQ(World.Hc().Misuses(), std::vector<std::string>{"hc0 BAR0 range taken by another controller at Start"});
}

TEST_F(HostControllerDriverTest, StopCanLeaveTheSmiEnablesOn)
{
  // The switch affects the stop only: the controller halts as usual, but its enables keep the
  // value 0x2017 from the start.
  World.Hc().StopKeepsSmiEnables = true;
  StartControllers();
  StopControllers();
  EXPECT_FALSE(World.Controller(1).Running());
  EXPECT_EQ(World.Controller(1).UsbLegCtlSts(), 0x00002017u);
}

TEST_F(HostControllerDriverTest, AReportCompletesAtTheNextPollAndWaitsForTransferComplete)
{
  World.AttachKeyboard("k");
  StartControllers();
  ASSERT_EQ(TransferStatus, EFI_SUCCESS);
  const uint64_t Started = Vp.Time.Now();
  Vp.HcSmi = nullptr; // nobody services the SMI for now
  World.Device("k").QueueReport({0, 0, 0x04, 0, 0, 0, 0, 0});
  // 25 ms covers the polls at 10 and 20 ms. The one report completes on the controller and sets
  // the interrupt status, but no callback runs until the driver is serviced.
  Vp.Time.Advance(25000);
  EXPECT_EQ(World.Hc().WaitingCompletions(0), 1u);
  EXPECT_NE(World.Controller(0).UsbSts() & EhciController::StsInterrupt, 0u);
  EXPECT_TRUE(Completions.empty());

  Vp.HcSmi = [this] { Service(); };
  // Called directly so that delivery happens now, with the clock still at 25 ms. The completion
  // time is therefore that of the service and not that of the poll.
  Service();
  ASSERT_EQ(Completions.size(), 1u);
  EXPECT_EQ(Completions[0].Time, Started + 25000); // delivered when serviced
  EXPECT_EQ(Completions[0].Data, (std::vector<uint8_t>{0, 0, 0x04, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Completions[0].Context, Connected[0]);
  EXPECT_EQ(Completions[0].Result, 0u);

  // Serviced at once from now on: each report at the next 10 ms poll.
  World.Device("k").QueueReport({0, 0, 0x05, 0, 0, 0, 0, 0});
  World.Device("k").QueueReport({0, 0, 0x00, 0, 0, 0, 0, 0});
  EXPECT_TRUE(World.Deliver(World.Device("k")));
  // Both reports were queued at 25 ms and each poll takes one, so they arrive at 30 and 40 ms.
  EXPECT_EQ(CompletionTimes(), (std::vector<uint64_t>{Started + 25000, Started + 30000, Started + 40000}));
  EXPECT_EQ(World.Storm(), "no");
}

TEST_F(HostControllerDriverTest, AControllerThatIsNotLegacyManagedGetsNoSmiEnables)
{
  // Changed before the start, which is when the driver decides whether to take the legacy support.
  Core.ControllerDescriptors[1].LegacyManaged = 0;
  StartControllers();
  EXPECT_EQ(World.Controller(0).UsbLegCtlSts(), 0x00002017u);
  EXPECT_EQ(World.Controller(1).UsbLegCtlSts(), 0u);
  // Neither semaphore bit is set: the driver runs this controller without claiming it from the OS.
  EXPECT_EQ(World.Controller(1).UsbLegSup(), 0x00000001u);
  EXPECT_TRUE(World.Controller(1).Running());
  World.AttachKeyboard("k", 1);
  // The attach changes a port on controller 1, but with every enable off that raises no SMI.
  EXPECT_EQ(World.SmiLine().Fired(), 0u);
}

TEST_F(HostControllerDriverTest, ASecondStartLeavesARunningControllerAndItsTransfersAlone)
{
  World.AttachKeyboard("k");
  StartControllers();
  StartControllers();
  EXPECT_EQ(Connected.size(), 1u);
  // Still one transfer. If the second start had added another, the single key press below would
  // complete twice.
  EXPECT_EQ(World.Hc().ActiveTransfers(0, 1, 0x81), 1u);
  EXPECT_TRUE(World.Keys("k", 0, {0x04}));
  EXPECT_EQ(Completions.size(), 1u);
}

TEST_F(HostControllerDriverTest, RawReportsKeepTheirLength)
{
  vp::UsbDeviceConfig Config = vp::HidKeyboard::BootConfig();
  // Raised from the boot keyboard's 8 bytes so that the reports of 9 and 64 bytes fit into one
  // packet.
  Config.Endpoints[0].MaxPacketSize = 64;
  World.Attach(std::make_unique<vp::HidKeyboard>("k", Config));
  StartControllers();
  // The lengths sit around the 8-byte boot report, with an empty report and a full packet as the
  // extremes.
  for (size_t Length : {0, 1, 7, 8, 9, 64}) {
    Completions.clear();
    std::vector<uint8_t> Report(Length, 0xA5);
    ASSERT_TRUE(World.Report("k", Report));
    ASSERT_EQ(Completions.size(), 1u);
    EXPECT_EQ(Completions[0].Length, Length);
    EXPECT_EQ(Completions[0].Data, Report);
  }
}

TEST_F(HostControllerDriverTest, FailedCompletionsCarryTheErrorAndLoseTheReport)
{
  World.AttachKeyboard("k");
  StartControllers();
  World.Fail("k", vp::UsbWorld::FailKind::Error);
  // Keys returns true although the transfer fails: the report was used up, and its completion
  // carries the error and no data. Key 0x04 is never seen, and the next report arrives normally.
  EXPECT_TRUE(World.Keys("k", 0, {0x04}));
  EXPECT_TRUE(World.Keys("k", 0, {0x05}));
  ASSERT_EQ(Completions.size(), 2u);
  EXPECT_EQ(Completions[0].Result, EFI_USB_ERR_TIMEOUT);
  EXPECT_EQ(Completions[0].Length, 0u);
  EXPECT_EQ(Completions[1].Data[2], 0x05);

  // A stall halts the endpoint: every poll stalls until the halt is cleared.
  Completions.clear();
  World.Fail("k", vp::UsbWorld::FailKind::Stall);
  // Key 0x05 was still down, so letting go is a change and queues the report that the stall then
  // swallows.
  World.Keys("k", 0, {});
  // Three more polls at 10 ms, each finding the endpoint halted: 1 + 3 = 4 completions.
  Vp.Time.Advance(30000);
  ASSERT_EQ(Completions.size(), 4u); // the lost report, then each 10 ms poll
  for (const Completion &Entry : Completions) {
    EXPECT_EQ(Entry.Result, EFI_USB_ERR_STALL);
  }
  EXPECT_TRUE(World.Device("k").Halted(0x81));
  // CLEAR_FEATURE for an endpoint (type 0x02, request 0x01) with feature 0, ENDPOINT_HALT, on
  // endpoint 0x81.
  EFI_USB_DEVICE_REQUEST ClearHalt = {0x02, 0x01, 0, 0x81, 0};
  // Starts as 0xFF so that the 0 checked afterwards can only have been written by the call.
  UINT32 UsbStatus = 0xFF;
  EXPECT_EQ(Connected[0]->UsbIo.UsbControlTransfer(&Connected[0]->UsbIo, &ClearHalt, EfiUsbNoData, 3000, nullptr, 0, &UsbStatus),
            EFI_SUCCESS);
  EXPECT_EQ(UsbStatus, 0u);
  Completions.clear();
  EXPECT_TRUE(World.Keys("k", 0, {0x06}));
  ASSERT_EQ(Completions.size(), 1u);
  EXPECT_EQ(Completions[0].Data[2], 0x06);
}

TEST_F(HostControllerDriverTest, NewTransfersAreCheckedAndCancelledByAddressAndEndpoint)
{
  vp::UsbDeviceConfig Config = vp::HidKeyboard::BootConfig();
  // One endpoint for each check: bulk IN, interrupt IN with interval 0, and interrupt OUT.
  // Connecting the device already asks for a transfer on the interrupt IN endpoint, and its
  // interval 0 gets that refused.
  Config.Endpoints = {{0x82, USB_ENDPOINT_BULK, 64, 0}, {0x81, USB_ENDPOINT_INTERRUPT, 8, 0}, {0x01, USB_ENDPOINT_INTERRUPT, 8, 8}};
  World.Attach(std::make_unique<vp::HidKeyboard>("k", Config));
  StartControllers();
  EXPECT_EQ(TransferStatus, EFI_INVALID_PARAMETER); // bInterval 0
  EFI_USB_IO_PROTOCOL &UsbIo = Connected[0]->UsbIo;
  // The first five rows each break one rule: endpoint type, direction, interval, length and
  // callback. The last two are accepted, with 0xFFFF showing that the length may exceed the packet
  // size.
  struct Case {
    UINT8 Endpoint;
    UINTN Interval, Length;
    EFI_ASYNC_USB_TRANSFER_CALLBACK Callback;
    EFI_STATUS Status;
    // clang-format off
  } Cases[] = {
    {0x82, 8, 8, Received, EFI_INVALID_PARAMETER},    // bulk
    {0x01, 8, 8, Received, EFI_INVALID_PARAMETER},    // OUT
    {0x81, 256, 8, Received, EFI_INVALID_PARAMETER},
    {0x81, 8, 0, Received, EFI_INVALID_PARAMETER},
    {0x81, 8, 8, nullptr, EFI_INVALID_PARAMETER},
    {0x81, 8, 8, Received, EFI_SUCCESS},
    {0x81, 1, 0xFFFF, Received, EFI_SUCCESS},
  };
  // clang-format on
  for (const Case &C : Cases) {
    EXPECT_EQ(UsbIo.UsbAsyncInterruptTransfer(&UsbIo, C.Endpoint, TRUE, C.Interval, C.Length, C.Callback, nullptr), C.Status)
      << int(C.Endpoint) << " " << C.Interval << " " << C.Length;
  }
  // Both accepted rows run side by side: a second transfer on the same address and endpoint does
  // not replace the first.
  EXPECT_EQ(World.Hc().ActiveTransfers(0, 1, 0x81), 2u);
  // A cancel removes one transfer per call, so two succeed and the third finds none. Interval,
  // length and callback do not matter when cancelling.
  EXPECT_EQ(UsbIo.UsbAsyncInterruptTransfer(&UsbIo, 0x81, FALSE, 0, 0, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(UsbIo.UsbAsyncInterruptTransfer(&UsbIo, 0x81, FALSE, 0, 0, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(UsbIo.UsbAsyncInterruptTransfer(&UsbIo, 0x81, FALSE, 0, 0, nullptr, nullptr), EFI_NOT_FOUND);
  // Refused calls are logged too, along with the path they took, here the device's own protocol.
  EXPECT_EQ(World.Hc().Calls().back().ThroughHcProtocol, false);
  EXPECT_EQ(World.Hc().Calls().back().Status, EFI_NOT_FOUND);
}

// Intervals of 5 ms and more are served at the driver's own period; a short
// one (1-4 ms) as asked.
TEST_F(HostControllerDriverTest, ThePseudoTransferTicksOncePerPeriodWhateverItsInterval)
{
  StartControllers();
  const uint64_t T0 = Vp.Time.Now();
  // The requested 5 ms is not used: the ticks come at the driver's default period of 16 ms, so 50
  // ms hold three of them.
  EXPECT_EQ(Pseudo(TRUE, 5), EFI_SUCCESS);
  Vp.Time.Advance(50000);
  EXPECT_EQ(CompletionTimes(), (std::vector<uint64_t>{T0 + 16000, T0 + 32000, T0 + 48000}));
  EXPECT_EQ(Completions[0].Length, 8u);
  EXPECT_EQ(Pseudo(FALSE), EFI_SUCCESS);
  // There is only one pseudo transfer, so a second cancel finds nothing, and no tick follows in
  // the next 50 ms.
  EXPECT_EQ(Pseudo(FALSE), EFI_NOT_FOUND);
  Vp.Time.Advance(50000);
  EXPECT_EQ(Completions.size(), 3u);

  // The new period of 5 ms replaces the default and again wins over the requested interval, now 14
  // ms.
  World.SetPseudoPeriod(5000);
  Completions.clear();
  const uint64_t T1 = Vp.Time.Now();
  EXPECT_EQ(Pseudo(TRUE), EFI_SUCCESS);
  Vp.Time.Advance(11000);
  EXPECT_EQ(CompletionTimes(), (std::vector<uint64_t>{T1 + 5000, T1 + 10000}));
  const size_t CallsSoFar = World.Hc().Calls().size();
  EXPECT_EQ(Pseudo(FALSE), EFI_SUCCESS);

  Completions.clear();
  const uint64_t T2 = Vp.Time.Now();
  EXPECT_EQ(Pseudo(TRUE, 1), EFI_SUCCESS);
  Vp.Time.Advance(3500);
  // Interval 1 is short enough to be honoured, so it ticks every 1 ms and not at the 5 ms period:
  // three ticks in 3.5 ms.
  EXPECT_EQ(CompletionTimes(), (std::vector<uint64_t>{T2 + 1000, T2 + 2000, T2 + 3000}));
  EXPECT_EQ(Pseudo(FALSE), EFI_SUCCESS);
  // Cancel, start and cancel make three calls since the count was taken; ticks are not logged as
  // calls.
  EXPECT_EQ(World.Hc().Calls().size(), CallsSoFar + 3);

  const vp::TransferCall &Start = World.Hc().Calls()[2];
  EXPECT_TRUE(Start.ThroughHcProtocol);
  EXPECT_EQ(Start.DeviceAddress, 127);
  EXPECT_EQ(Start.Endpoint, 0xFF);
  EXPECT_EQ(Start.PollingInterval, 14u);
  EXPECT_EQ(Start.DataToggle, 0);
  EXPECT_EQ(Start.DeviceSpeed, EFI_USB_SPEED_HIGH);
  EXPECT_FALSE(World.Hc().Calls()[1].IsNewTransfer);

  UINT8 BadToggle = 2;
  // Interval 0 is refused, and so is a data toggle that is missing or neither 0 nor 1.
  EXPECT_EQ(Pseudo(TRUE, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pseudo(TRUE, 14, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pseudo(TRUE, 14, &BadToggle), EFI_INVALID_PARAMETER);
  StopControllers();
  Completions.clear();
  Vp.Time.Advance(20000);
  EXPECT_TRUE(Completions.empty()); // dropped with the controller
}

TEST_F(HostControllerDriverTest, ArgumentsThatAreNotTheDriversOwnAreRefused)
{
  StartControllers();
  // The contexts are swapped in these two calls, and the stop gets a handle that belongs to no
  // controller. Each refusal adds one entry to Misuses.
  EXPECT_EQ(Core.HcTransferComplete(nullptr, Core.HcTable[0].PortChangeContext), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.PortChange(nullptr, Core.HcTable[0].HcRecord), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.HcBinding.Stop(&Core.HcBinding, CoreHandle, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(World.Hc().Misuses().size(), 3u);

  // With memory space off the driver cannot reach PORTSC and says so.
  Vp.Pci.Write(World.Controller(0).PciAddress() + EhciController::CommandRegister, 2, 0);
  // The context is the right one this time, so the error comes from the unreachable registers and
  // not from the argument check.
  EXPECT_EQ(Core.PortChange(nullptr, Core.HcTable[0].PortChangeContext), EFI_DEVICE_ERROR);
}

} // namespace
