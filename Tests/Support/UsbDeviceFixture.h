// SPDX-License-Identifier: BSD-2-Clause-Patent
// The end-to-end fixture seen from the USB devices: what a device was sent,
// which markers its handle carries and the records behind them, the
// interrupt transfers the host-controller driver was asked for, and the
// SMRAM pool as the load left it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ByCaseName.h"
#include "EfiStatusName.h"
#include "UsbFixture.h"

class UsbDeviceFixture : public UsbFixture {
protected:
  explicit UsbDeviceFixture(const std::function<void(vp::VirtualPlatform &)> &BeforeLoad = {})
    : UsbFixture(BeforeLoad), LoadedSmram(SmramHeld())
  {
  }

  // Every control request the device saw, "bmRequestType:bRequest:wValue:
  // wIndex:wLength" in hex, with "=DATA" for an OUT data stage. Each must
  // have come with the 3000 ms timeout.
  std::vector<std::string> Wire(const std::string &Name)
  {
    std::vector<std::string> Lines;
    for (const vp::ControlRequest &Request : World.Device(Name).Requests()) {
      char Text[48];
      std::snprintf(Text, sizeof Text, "%s:%04x", Request.Text().c_str(), Request.Length);
      std::string Line = Text;
      if (!Request.DataOut.empty()) {
        Line += "=";
        for (uint8_t Byte : Request.DataOut) {
          std::snprintf(Text, sizeof Text, "%02x", Byte);
          Line += Text;
        }
      }
      EXPECT_EQ(Request.Timeout, 3000u) << Line;
      Lines.push_back(Line);
    }
    return Lines;
  }

  EFI_HANDLE HandleOf(const std::string &Name)
  {
    const vp::BusDriver::DeviceHistory *History = World.Bus().History(World.Device(Name));
    return History != nullptr ? History->Handle : nullptr;
  }

  // What ConnectDevice and DisconnectDevice answered last for the device.
  std::string Connected(const std::string &Name) { return Answer(Name, true); }
  std::string Disconnected(const std::string &Name) { return Answer(Name, false); }

  // The interface the module installed on the device's handle under Guid.
  void *Marker(const std::string &Name, EFI_GUID &Guid)
  {
    void *Interface = nullptr;
    return EFI_ERROR(Vp.Smm.HandleProtocol(HandleOf(Name), &Guid, &Interface)) ? nullptr : Interface;
  }
  LegacyKeyboardDevice *KeyboardRecord(const std::string &Name)
  {
    void *Found = Marker(Name, gEfiSimpleTextInProtocolGuid);
    return Found != nullptr ? BASE_CR(Found, LegacyKeyboardDevice, TextInMarker) : nullptr;
  }
  LegacyMouseDevice *MouseRecord(const std::string &Name)
  {
    void *Found = Marker(Name, gEfiSimplePointerProtocolGuid);
    return Found != nullptr ? BASE_CR(Found, LegacyMouseDevice, PointerMarker) : nullptr;
  }

  // The interrupt-transfer calls made through the devices' EFI_USB_IO_PROTOCOL
  // (Pseudo false) or through EFI_USB2_HC_PROTOCOL for the repeat timer
  // (Pseudo true), from call number From of the log on.
  std::vector<vp::TransferCall> TransferCalls(bool Pseudo, size_t From = 0)
  {
    std::vector<vp::TransferCall> Found;
    const auto &Calls = World.Hc().Calls();
    for (size_t Index = From; Index < Calls.size(); ++Index) {
      if (Calls[Index].ThroughHcProtocol == Pseudo) {
        Found.push_back(Calls[Index]);
      }
    }
    return Found;
  }
  size_t CallCount() { return World.Hc().Calls().size(); }

  // A device transfer call with these values (a cancel passes 0 and NULLs).
  struct DeviceTransfer {
    bool IsNewTransfer;
    uint8_t Endpoint;
    size_t PollingInterval;
    size_t DataLength;
    EFI_ASYNC_USB_TRANSFER_CALLBACK Callback;
    void *Context;
  };
  static void ExpectCall(const vp::TransferCall &Call, const DeviceTransfer &Expected)
  {
    EXPECT_EQ(Call.IsNewTransfer, Expected.IsNewTransfer);
    EXPECT_EQ(Call.Endpoint, Expected.Endpoint);
    EXPECT_EQ(Call.PollingInterval, Expected.PollingInterval);
    EXPECT_EQ(Call.DataLength, Expected.DataLength);
    EXPECT_EQ(Call.Callback, Expected.Callback);
    EXPECT_EQ(Call.Context, Expected.Context);
    EXPECT_EQ(Call.Status, EFI_SUCCESS);
  }
  unsigned RepeatTransfers(unsigned Hc = 0)
  {
    return World.Hc().ActiveTransfers(Hc, vp::HostControllerDriver::PseudoDeviceAddress,
                                      vp::HostControllerDriver::PseudoEndpoint);
  }

  // The BIOS data area's keyboard flags and equipment word.
  uint8_t KeyboardFlags() const { return Vp.LowMemory8(0x417); }
  void SetKeyboardFlags(uint8_t Value) { Vp.SetLowMemory8(0x417, Value); }
  uint16_t EquipmentWord() const { return static_cast<uint16_t>(Vp.LowMemory8(0x410) | Vp.LowMemory8(0x411) << 8); }
  void SetEquipmentWord(uint16_t Value)
  {
    Vp.SetLowMemory8(0x410, static_cast<uint8_t>(Value));
    Vp.SetLowMemory8(0x411, static_cast<uint8_t>(Value >> 8));
  }

  // A stranger's bytes, filled with a pattern that no record has, and
  // whether they still hold it.
  template <typename T> static void Fill(T &Object) { std::memset(static_cast<void *>(&Object), 0x5A, sizeof Object); }
  template <typename T> static bool StillFilled(const T &Object)
  {
    const auto *Bytes = reinterpret_cast<const uint8_t *>(&Object);
    return std::all_of(Bytes, Bytes + sizeof Object, [](uint8_t Byte) { return Byte == 0x5A; });
  }

  // The pool as the load left it: the two device-path copies.
  const uint64_t LoadedSmram;

private:
  std::string Answer(const std::string &Name, bool Connect)
  {
    const vp::BusDriver::DeviceHistory *History = World.Bus().History(World.Device(Name));
    const std::optional<EFI_STATUS> Status =
      History == nullptr ? std::nullopt : (Connect ? History->Connect : History->Disconnect);
    return Status ? vp::EfiStatusName(*Status) : "-";
  }
};
