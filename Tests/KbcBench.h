// A freshly loaded module on a fresh virtual platform, with the port traps on,
// the save-state protocol in place and the port-trap entry registered for the
// KBC trap device path, as a started legacy emulation has them; and a legacy
// host's port accesses.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Chipset/Pch.h"
#include "Kbc.h"
#include "SaveStateAccess.h"
#include "VirtualPlatform.h"

class KbcBench : public ::testing::Test {
protected:
  KbcBench()
  {
    gSaveState.SmmCpu = vp::SmmCpuProtocol();
    EFI_SMM_USB_REGISTER_CONTEXT Context = {UsbLegacy, Vp.Policy.Block.KbcTrapDevicePath};
    EFI_HANDLE Handle = nullptr;
    Vp.Smm.RegisterUsb(KbcTrapEntry, &Context, &Handle);
    PchEnableKbcTraps();
  }

  uint8_t In(uint16_t Port) { return Vp.HostIn(Port); }
  void Out(uint16_t Port, uint8_t Value) { Vp.HostOut(Port, Value); }
  uint8_t Status() { return In(0x64); }

  // Reads port 0x60 while the status port shows a byte, as a polling host does.
  std::vector<uint8_t> Drain(unsigned Limit = 512)
  {
    std::vector<uint8_t> Bytes;
    while (Limit-- > 0 && (Status() & KbcStatusOutputFull) != 0) {
      Bytes.push_back(In(0x60));
    }
    return Bytes;
  }

  void PresentKeyboard() { gKbc.KbcDevicePresent |= KbcKeyboardConnected; }
  void PresentMouse() { gKbc.KbcDevicePresent |= KbcMouseConnected; }

  vp::VirtualPlatform Vp;
};
