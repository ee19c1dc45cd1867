// SPDX-License-Identifier: BSD-2-Clause-Patent
// The whole platform as the firmware runs it: the module loaded through its
// entry point, the EHCI controllers and the sibling USB drivers of the
// virtual platform, the controllers' legacy-support SMI wired to the
// policy's host-controller device path, and a legacy host on the trapped
// ports. Start() sends command 1, after which the bus driver has
// enumerated whatever is plugged in. A fixture that needs the platform set
// up before the module loads (setup options, policy) passes BeforeLoad.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Kbc.h"
#include "LegacyKeyboardMouse.h"
#include "ReportTranslation.h"
#include "RepeatTimer.h"
#include "UsbSmm/Core/UsbSmmCore.h"
#include "UsbSmmGuids.h"
#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

class UsbFixture : public ::testing::Test {
protected:
  static constexpr uint64_t MessageOffset = 0x1000; // in normal RAM
  static constexpr unsigned DevicePathLength = 22;

  // BeforeLoad sets up the platform firmware (setup options, policy) that
  // the entry point reads.
  explicit UsbFixture(const std::function<void(vp::VirtualPlatform &)> &BeforeLoad = {})
  {
    Vp.HcSmi = [this] { Vp.Smm.RaiseUsbLegacySmi(Vp.Policy.HcSmiSource(), DevicePathLength); };
    if (BeforeLoad) {
      BeforeLoad(Vp);
    }
    EXPECT_EQ(Vp.LoadModule(), EFI_SUCCESS);
    EXPECT_EQ(World.LoadSiblings(), EFI_SUCCESS);
  }

  // The legacy-control GUIDed SMI with a command, as boot firmware sends it.
  EFI_STATUS Control(uint64_t Command)
  {
    std::memcpy(Vp.Ram() + MessageOffset, &Command, sizeof Command);
    UINTN Size = sizeof Command;
    return Vp.Smm.Communicate(gLegacyUsbControlGuid, Vp.Ram() + MessageOffset, &Size);
  }
  EFI_STATUS Start() { return Control(1); }
  EFI_STATUS Stop() { return Control(2); }

  uint8_t In(uint16_t Port) { return Vp.HostIn(Port); }
  void Out(uint16_t Port, uint8_t Value) { Vp.HostOut(Port, Value); }

  // A polling host: reads port 0x60 while bytes come. Data bytes come a
  // PS/2 byte time (1 ms) apart, so while the controller holds one back it
  // polls on, letting virtual time pass (at most 3 ms).
  std::vector<uint8_t> Drain(unsigned Limit = 256)
  {
    std::vector<uint8_t> Bytes;
    while (Limit-- > 0) {
      uint64_t Waited = 0;
      while ((In(0x64) & KbcStatusOutputFull) == 0 && Waited < 3000 && KbcByteHeldBack()) {
        Vp.Time.Advance(50);
        Waited += 50;
      }
      if ((In(0x64) & KbcStatusOutputFull) == 0) {
        break;
      }
      Bytes.push_back(In(0x60));
    }
    return Bytes;
  }

  // The device command sequence a BIOS sends the mouse before it reads packets.
  void EnableMouse()
  {
    for (uint8_t Byte : {0xF6, 0xF4}) {
      Out(0x64, 0xD4);
      Out(0x60, Byte);
    }
    Drain();
  }

  uint64_t SmramHeld() const { return Vp.Smm.OutstandingBytes(); }
  std::vector<std::string> Asserts() const { return Vp.Assertions(); }

  vp::VirtualPlatform Vp;
  vp::UsbWorld World{Vp};
};
