// SPDX-License-Identifier: BSD-2-Clause-Patent
// The sibling bus driver: enumeration into USB_SMM_DEVICE records with their
// own EFI_USB_IO_PROTOCOL, ConnectDevice and DisconnectDevice on start,
// hot-plug and stop, and the class-driver stand-in.
#include "UsbWorldFixture.h"

namespace {

// Shares one world of virtual controllers and devices across the bus-driver tests. A test attaches
// devices, starts the controllers, then reads Connected and Disconnected, which hold the device
// records in the order the core was told about them. The tests look records up by position, so the
// order of attaching matters as much as the devices themselves.
class BusDriverTest : public UsbWorldFixture {};

TEST_F(BusDriverTest, StartEnumeratesEveryAttachedInterfaceAndConnectsIt)
{
  World.AttachKeyboard("k");
  World.AttachDevice("d", 8, 6, 0x50, 0x1234ABCD);
  World.AttachMouse("m", 1);
  StartControllers();
  // An ASSERT, because the lines below index Connected up to 2 and would read past its end if
  // fewer devices had been connected.
  ASSERT_EQ(Connected.size(), 3u);

  USB_SMM_DEVICE *Keyboard = World.Bus().Record(World.Device("k"));
  USB_SMM_DEVICE *Storage = World.Bus().Record(World.Device("d"));
  EXPECT_EQ(Connected[0], Keyboard);
  // The mouse is on controller 1, so it comes after both devices of controller 0.
  EXPECT_EQ(Connected[2], World.Bus().Record(World.Device("m")));
  // In the USB class codes 3 is HID and interface protocol 1 a boot keyboard; the storage device
  // keeps the subclass 6 it was attached with.
  EXPECT_EQ(Keyboard->InterfaceDescriptor->InterfaceClass, 3);
  EXPECT_EQ(Keyboard->InterfaceDescriptor->InterfaceProtocol, 1);
  EXPECT_EQ(Storage->InterfaceDescriptor->InterfaceSubClass, 6);
  EXPECT_EQ(Storage->DeviceId, 0x1234ABCDu);
  void *UsbIo = nullptr;
  EXPECT_EQ(Vp.Smm.HandleProtocol(Keyboard->DeviceHandle, &gEfiUsbIoProtocolGuid, &UsbIo), EFI_SUCCESS);
  // Pointer identity, not equal contents: the protocol installed on the handle is the member
  // inside the record, which ties a call through it to that record.
  EXPECT_EQ(UsbIo, &Keyboard->UsbIo);
  EXPECT_NE(Keyboard->DeviceHandle, Storage->DeviceHandle);
  EXPECT_EQ(World.Device("k").Address(), 1);
  EXPECT_EQ(World.Device("d").Address(), 2);
  EXPECT_EQ(World.Device("m").Address(), 1); // addresses are per controller
  EXPECT_EQ(World.DeviceSummary("k"), "connect=EFI_SUCCESS class=none");

  StopControllers();
  EXPECT_EQ(Disconnected.size(), 3u);
  EXPECT_EQ(World.Bus().Enumerated(), 0u);
  // Enumerated is already 0 here, so the old handle comes from History, which outlives the stop.
  // The handle must no longer offer the protocol.
  EXPECT_EQ(Vp.Smm.HandleProtocol(World.Bus().History(World.Device("k"))->Handle, &gEfiUsbIoProtocolGuid, &UsbIo),
            EFI_UNSUPPORTED);

  // A new start enumerates the devices afresh, from their reset state.
  Connected.clear();
  StartControllers();
  EXPECT_EQ(Connected.size(), 3u);
  // Connects adds up over both starts, 1 + 1 = 2, while Connected was cleared and counts the
  // second start alone.
  EXPECT_EQ(World.Bus().History(World.Device("k"))->Connects, 2u);
}

TEST_F(BusDriverTest, HotPlugReachesTheCoreThroughPortChange)
{
  StartControllers();
  // Set before the attach, because plugging in runs the whole path down to ConnectDevice before
  // AttachKeyboard returns.
  ConnectAnswer = EFI_UNSUPPORTED;
  World.AttachKeyboard("k");
  ASSERT_EQ(Connected.size(), 1u);
  EXPECT_EQ(World.DeviceSummary("k"), "connect=EFI_UNSUPPORTED class=none");
  // Bits 0 to 5 of USBSTS are all clear, so servicing the SMI also acknowledged the port change
  // that raised it.
  EXPECT_EQ(World.Controller(0).UsbSts() & 0x3F, 0u);
  World.Detach("k");
  ASSERT_EQ(Disconnected.size(), 1u); // refused at connect, disconnected all the same
  EXPECT_EQ(Disconnected[0], Connected[0]);
  EXPECT_EQ(World.Hc().ActiveTransfers(0, 1, 0x81), 0u); // its transfer went with it
  World.AttachKeyboard("k", 1);                          // the name may come back, elsewhere
  EXPECT_EQ(Connected.size(), 2u);
  EXPECT_EQ(World.Storm(), "no");
  // At least one service for each of the three port events: attach, detach and attach again.
  EXPECT_GE(Services, 3u);
}

TEST_F(BusDriverTest, PortChangesBeforeTheBusStartWaitForIt)
{
  // Starts controller 0 by hand, without the bus driver, to open a gap between the two starts in
  // which a port change can arrive.
  Core.CurrentController = 0;
  {
    vp::SmmCore::SmiScope Smi(Vp.Smm);
    Core.HcBinding.Start(&Core.HcBinding, nullptr, nullptr);
  }
  World.AttachKeyboard("k");
  EXPECT_TRUE(Connected.empty());
  // No new port change happens here: the bus start itself has to find the keyboard already sitting
  // in its port.
  EXPECT_EQ(Core.BusBinding.Start(&Core.BusBinding, Core.HcTable[0].ControllerHandle, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Connected.size(), 1u);
  // A null handle must be refused and not matched with a table entry whose ControllerHandle is
  // still null.
  EXPECT_EQ(Core.BusBinding.Start(&Core.BusBinding, nullptr, nullptr), EFI_INVALID_PARAMETER); // an entry left free
}

TEST_F(BusDriverTest, UsbIoServesTheRecordItIsEmbeddedIn)
{
  vp::UsbDeviceConfig Config = vp::HidKeyboard::BootConfig();
  // The interface descriptor claims 255 endpoints while the device has one, so the claimed count
  // is no bound for endpoint lookups: index 0 succeeds below and index 1 is not found.
  Config.DeclaredEndpoints = 255;
  World.Attach(std::make_unique<vp::HidKeyboard>("k", Config));
  StartControllers();
  EFI_USB_IO_PROTOCOL &UsbIo = Connected[0]->UsbIo;

  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  EXPECT_EQ(UsbIo.UsbGetInterfaceDescriptor(&UsbIo, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface.NumEndpoints, 255);
  EFI_USB_ENDPOINT_DESCRIPTOR Endpoint = {};
  EXPECT_EQ(UsbIo.UsbGetEndpointDescriptor(&UsbIo, 0, &Endpoint), EFI_SUCCESS);
  EXPECT_EQ(Endpoint.EndpointAddress, 0x81);
  EXPECT_EQ(Endpoint.MaxPacketSize, 8);
  EXPECT_EQ(UsbIo.UsbGetEndpointDescriptor(&UsbIo, 1, &Endpoint), EFI_NOT_FOUND); // claimed, not there
  EXPECT_EQ(UsbIo.UsbBulkTransfer, nullptr);

  // Both outputs start with bits set, so that what the call writes can be seen. The one-byte
  // answer 0x01 replaces only the low byte of 0xFFFF, which gives 0xFF01.
  UINT16 Value = 0xFFFF;
  UINT32 Status = 0xFF;
  EFI_USB_DEVICE_REQUEST GetProtocol = {0xA1, 0x03, 0, 0, 1};
  EXPECT_EQ(UsbIo.UsbControlTransfer(&UsbIo, &GetProtocol, EfiUsbDataIn, 3000, &Value, 1, &Status), EFI_SUCCESS);
  EXPECT_EQ(Value, 0xFF01); // one byte written, report protocol
  EXPECT_EQ(Status, 0u);
  EXPECT_EQ(World.Requests("k"), std::vector<std::string>{"a1:03:0000:0000"});

  // Each row spoils one argument of the call that succeeded above. The last row passes a This that
  // is embedded in no device record.
  struct Case {
    EFI_USB_IO_PROTOCOL *This;
    EFI_USB_DEVICE_REQUEST *Request;
    EFI_USB_DATA_DIRECTION Direction;
    void *Data;
    UINTN Length;
    UINT32 *Status;
  } Refused[] = {
    {&UsbIo, &GetProtocol, EfiUsbDataIn, &Value, 1, nullptr},
    {&UsbIo, nullptr, EfiUsbDataIn, &Value, 1, &Status},
    {&UsbIo, &GetProtocol, EfiUsbNoData, &Value, 1, &Status},
    {&UsbIo, &GetProtocol, EfiUsbDataIn, nullptr, 1, &Status},
    {&UsbIo, &GetProtocol, static_cast<EFI_USB_DATA_DIRECTION>(3), &Value, 1, &Status},
    {reinterpret_cast<EFI_USB_IO_PROTOCOL *>(&Value), &GetProtocol, EfiUsbDataIn, &Value, 1, &Status},
  };
  for (const Case &C : Refused) {
    EXPECT_EQ(UsbIo.UsbControlTransfer(C.This, C.Request, C.Direction, 3000, C.Data, C.Length, C.Status), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(World.Requests("k").size(), 1u); // none reached the device

  // The data stage going against the request's direction fails at the device.
  EXPECT_EQ(UsbIo.UsbControlTransfer(&UsbIo, &GetProtocol, EfiUsbDataOut, 3000, &Value, 1, &Status), EFI_DEVICE_ERROR);
  EXPECT_EQ(Status, EFI_USB_ERR_STALL);

  // A device that has left answers nothing, before the bus driver knows.
  Vp.HcSmi = nullptr;
  // The SMI handler was unwired first, so nobody services the port change and the record behind
  // UsbIo still stands. The failure therefore comes from the absent device, as a timeout and not a
  // stall.
  World.Detach("k");
  EXPECT_EQ(UsbIo.UsbControlTransfer(&UsbIo, &GetProtocol, EfiUsbDataIn, 3000, &Value, 1, &Status), EFI_DEVICE_ERROR);
  EXPECT_EQ(Status, EFI_USB_ERR_TIMEOUT);
}

TEST_F(BusDriverTest, ClassDriverStandInRecordsItsCallsAndAnswersAsConfigured)
{
  EFI_HANDLE Device = reinterpret_cast<EFI_HANDLE>(0x1000);
  World.Class().SupportedStatus = EFI_UNSUPPORTED;
  EXPECT_EQ(Core.ClassBinding.Supported(nullptr, Device, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(World.Class().LastCall(Device), vp::ClassDriverStandIn::State::Supported);
  EXPECT_EQ(Core.ClassBinding.Start(nullptr, Device, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Core.ClassBinding.Stop(nullptr, Device, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(World.Class().LastCall(Device), vp::ClassDriverStandIn::State::Stopped);
  EXPECT_EQ(World.Class().LastCall(nullptr), vp::ClassDriverStandIn::State::None);
  ASSERT_EQ(World.Class().Calls().size(), 3u);
  EXPECT_EQ(World.Class().Calls()[1].Kind, vp::ClassDriverStandIn::State::Started);
  EXPECT_EQ(World.Class().Calls()[1].This, nullptr);

  // Through a device: the summary names the last call for its handle.
  World.AttachDevice("d", 8, 6, 0x50);
  StartControllers();
  Core.ClassBinding.Start(nullptr, Connected[0]->DeviceHandle, nullptr);
  EXPECT_EQ(World.DeviceSummary("d"), "connect=EFI_SUCCESS class=started");
}

} // namespace
