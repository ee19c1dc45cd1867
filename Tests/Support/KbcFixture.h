// SPDX-License-Identifier: BSD-2-Clause-Patent
// A freshly loaded module on a fresh virtual platform, with the port traps on,
// the save-state protocol in place and the port-trap entry registered for the
// KBC trap device path, as a started legacy emulation has them; and a legacy
// host's port accesses.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Chipset/Pch.h"
#include "Kbc.h"
#include "SaveStateAccess.h"
#include "VirtualPlatform.h"

// A time of Numerator/Denominator seconds in counts of the ACPI PM timer
// (3.579545 MHz), as the module keeps the typematic delay and interval.
constexpr uint32_t PmCounts(uint64_t Numerator, uint64_t Denominator)
{
  return static_cast<uint32_t>(Numerator * vp::PchModel::PmTimerHz / Denominator);
}

// A PS/2 keyboard's typematic defaults: 500 ms, then 22/240 s (10.9 a second).
constexpr uint32_t DefaultTypematicDelay = PmCounts(1, 2);
constexpr uint32_t DefaultTypematicInterval = PmCounts(22, 240);

class KbcFixture : public ::testing::Test {
protected:
  KbcFixture()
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
  void Command(uint8_t Value) { Out(0x64, Value); }
  void Data(uint8_t Value) { Out(0x60, Value); }
  bool OutputFull() { return (Status() & KbcStatusOutputFull) != 0; }
  bool AuxSide() { return (Status() & KbcStatusAuxData) != 0; }

  // Polls the status port until it shows a byte. Data bytes come a PS/2 byte
  // time (1 ms) apart: while the controller holds one back, virtual time is
  // let pass (at most QuietMicroseconds); otherwise no time passes.
  static constexpr uint64_t QuietMicroseconds = 3000;
  static constexpr uint64_t PollStep = 50;
  bool AwaitByte(uint8_t *Seen = nullptr)
  {
    for (uint64_t Waited = 0;; Waited += PollStep) {
      const uint8_t Now = Status();
      if ((Now & KbcStatusOutputFull) != 0) {
        if (Seen != nullptr) {
          *Seen = Now;
        }
        return true;
      }
      if (Waited >= QuietMicroseconds || !KbcByteHeldBack()) {
        return false;
      }
      Vp.Time.Advance(PollStep);
    }
  }

  // Reads port 0x60 while bytes come, as a polling host does.
  std::vector<uint8_t> Drain(unsigned Limit = 512)
  {
    std::vector<uint8_t> Bytes;
    while (Limit-- > 0 && AwaitByte()) {
      Bytes.push_back(In(0x60));
    }
    return Bytes;
  }

  void PresentKeyboard() { gKbc.KbcDevicePresent |= KbcKeyboardConnected; }
  void PresentMouse() { gKbc.KbcDevicePresent |= KbcMouseConnected; }

  // What the device emulation will do with a report: store, then refill.
  static void Store(KbcQueue &Queue, std::initializer_list<uint8_t> Bytes)
  {
    for (uint8_t Byte : Bytes) {
      KbcQueueStore(Queue, Byte);
    }
  }
  void KeyboardSends(std::initializer_list<uint8_t> Bytes)
  {
    Store(gKbcQueues.KbdDataQueue, Bytes);
    KbcRefillOutputBuffer();
  }
  void MouseSends(std::initializer_list<uint8_t> Bytes)
  {
    Store(gKbcQueues.AuxDataQueue, Bytes);
    KbcRefillOutputBuffer();
  }

  // The bytes a queue holds, oldest first.
  static std::vector<uint8_t> Held(const KbcQueue &Queue)
  {
    std::vector<uint8_t> Bytes(sizeof Queue.Ring);
    Bytes.resize(KbcQueueCopyOut(Queue, Bytes.data(), static_cast<UINT16>(Bytes.size())));
    return Bytes;
  }

  // The host's interrupt handler: in service from here to its EOI.
  void EnterHandler(unsigned Irq) { Vp.Pics.Begin(Irq); }
  void EndOfInterrupt(unsigned Irq)
  {
    if (Irq >= 8) {
      Out(0xA0, 0x20);
    }
    Out(0x20, 0x20);
  }

  // Field by field: the record has padding that a byte compare would see.
  static bool SameController(const KBC_CONTROLLER_STATE &A, const KBC_CONTROLLER_STATE &B)
  {
    return A.KbcStatus == B.KbcStatus && A.KbcCommandByte == B.KbcCommandByte &&
           A.KbcOutputByte == B.KbcOutputByte && A.KbcInputByte == B.KbcInputByte &&
           A.KbcPending == B.KbcPending && A.KbcLastCommand == B.KbcLastCommand &&
           A.KbcKbdDisabled == B.KbcKbdDisabled && A.KbcAuxDisabled == B.KbcAuxDisabled &&
           A.KbcDevicePresent == B.KbcDevicePresent && A.KbcOutputSource == B.KbcOutputSource;
  }

  unsigned DrivenIrq() const { return Vp.DrivenIrq(); }
  const std::vector<std::string> &Assertions() const { return Vp.Assertions(); }

  vp::VirtualPlatform Vp;
};
