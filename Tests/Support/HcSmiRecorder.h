// SPDX-License-Identifier: BSD-2-Clause-Patent
// What reaches the EHCI controllers, in one sequence: every host-controller
// SMI ("smi"), every PCI configuration write ("hc0 cfg 0x04/2=0x0006"),
// every USBSTS write ("hc0 usbsts=0x04") and every call of the
// host-controller driver's PortChange and HcTransferComplete through the
// core protocol ("hc0 PortChange"). Writes of the virtual platform's own
// parts (sibling drivers, the OS model) show as well, so a test clears the
// log right before the event it looks at. Built after the siblings are
// loaded; one at a time.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Usb/UsbWorld.h"
#include "VirtualPlatform.h"

class HcSmiRecorder {
public:
  HcSmiRecorder(vp::VirtualPlatform &Platform, vp::UsbWorld &Usb) : Vp(Platform), World(Usb), State(std::make_shared<Shared>())
  {
    Current = this;
    for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
      vp::EhciController &Hc = World.Controller(Index);
      Taps.push_back(std::make_unique<ConfigTap>(Hc, State));
      Vp.Pci.Attach(Hc.PciAddress(), Taps.back().get());
      TapUsbSts(Hc);
    }
    InnerSmi = Vp.HcSmi;
    Vp.HcSmi = [Into = State, Inner = InnerSmi] {
      Into->Log.push_back("smi");
      Inner();
    };
    Core = World.Hc().Core();
    PortChange = Core->PortChange;
    TransferComplete = Core->HcTransferComplete;
    Core->PortChange = LoggedPortChange;
    Core->HcTransferComplete = LoggedTransferComplete;
  }

  ~HcSmiRecorder()
  {
    State->Active = false;
    Vp.HcSmi = InnerSmi;
    if (Core->PortChange == LoggedPortChange) {
      Core->PortChange = PortChange;
    }
    if (Core->HcTransferComplete == LoggedTransferComplete) {
      Core->HcTransferComplete = TransferComplete;
    }
    for (unsigned Index = 0; Index < World.ControllerCount(); ++Index) {
      Vp.Pci.Attach(World.Controller(Index).PciAddress(), &World.Controller(Index));
    }
    Current = nullptr;
  }

  HcSmiRecorder(const HcSmiRecorder &) = delete;
  HcSmiRecorder &operator=(const HcSmiRecorder &) = delete;

  void Clear() { State->Log.clear(); }
  const std::vector<std::string> &Events() const { return State->Log; }

private:
  struct Shared {
    std::vector<std::string> Log;
    bool Active = true;
  };

  static std::string Name(unsigned Index) { return "hc" + std::to_string(Index); }

  // Stands in the PCI window for one controller and passes everything on.
  class ConfigTap : public vp::PciFunction {
  public:
    ConfigTap(vp::EhciController &Controller, std::shared_ptr<Shared> Into) : Hc(Controller), State(std::move(Into)) {}
    uint32_t ReadConfig(unsigned Register, unsigned Width) override { return Hc.ReadConfig(Register, Width); }
    void WriteConfig(unsigned Register, unsigned Width, uint32_t Value) override
    {
      char Text[64];
      std::snprintf(Text, sizeof Text, "%s cfg 0x%02x/%u=0x%0*x", Name(Hc.Index()).c_str(), Register, Width,
                    static_cast<int>(2 * Width), Value);
      State->Log.push_back(Text);
      Hc.WriteConfig(Register, Width, Value);
    }

  private:
    vp::EhciController &Hc;
    std::shared_ptr<Shared> State;
  };

  // A fixed region over the controller's assigned BAR0 that notes USBSTS
  // writes; the controller answers only while it decodes there itself.
  void TapUsbSts(vp::EhciController &Hc)
  {
    const uint64_t Base = Hc.AssignedBar0();
    vp::EhciController *Controller = &Hc;
    std::shared_ptr<Shared> Into = State;
    Vp.AddMmioRegion({Base, vp::EhciController::MmioSize,
                      [Controller, Into, Base](uint64_t Offset, unsigned Width) -> uint32_t {
                        if (!Into->Active || !Controller->Decodes(Base + Offset)) {
                          return Width >= 4 ? 0xFFFFFFFFu : (1u << (8 * Width)) - 1;
                        }
                        return Controller->ReadMmio(Base + Offset, Width);
                      },
                      [Controller, Into, Base](uint64_t Offset, unsigned Width, uint32_t Value) {
                        if (!Into->Active) {
                          return;
                        }
                        if (Offset == vp::EhciController::UsbStsRegister) {
                          char Text[48];
                          std::snprintf(Text, sizeof Text, "%s usbsts=0x%02x", Name(Controller->Index()).c_str(), Value);
                          Into->Log.push_back(Text);
                        }
                        if (Controller->Decodes(Base + Offset)) {
                          Controller->WriteMmio(Base + Offset, Width, Value);
                        }
                      }});
  }

  static EFI_STATUS EFIAPI LoggedPortChange(VOID *Reserved, VOID *Context)
  {
    const auto *Port = static_cast<const vp::HC_PORT_CHANGE_CONTEXT *>(Context);
    Current->State->Log.push_back((Port != nullptr ? Name(Port->ControllerIndex) : "hc?") + " PortChange");
    return Current->PortChange(Reserved, Context);
  }

  static EFI_STATUS EFIAPI LoggedTransferComplete(VOID *Reserved, VOID *Record)
  {
    const auto *Hc = static_cast<const vp::HC_DRIVER_RECORD *>(Record);
    Current->State->Log.push_back((Hc != nullptr ? Name(Hc->ControllerIndex) : "hc?") + " HcTransferComplete");
    return Current->TransferComplete(Reserved, Record);
  }

  static inline HcSmiRecorder *Current = nullptr;

  vp::VirtualPlatform &Vp;
  vp::UsbWorld &World;
  std::shared_ptr<Shared> State;
  std::vector<std::unique_ptr<ConfigTap>> Taps;
  std::function<void()> InnerSmi;
  USB_SMM_CORE_PROTOCOL *Core = nullptr;
  USB_SMM_HC_SERVICE PortChange = nullptr;
  USB_SMM_HC_SERVICE TransferComplete = nullptr;
};
