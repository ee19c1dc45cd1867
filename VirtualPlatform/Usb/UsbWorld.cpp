// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Usb/UsbWorld.h"

#include <cstdio>
#include <stdexcept>

#include "EfiStatusName.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// PciAddress holds the bus number from bit 20 and the device number from bit 15: 0x1D << 15 is bus
// 0, device 0x1D, and 2 << 20 is bus 2, device 0. Register offsets are added to it.
struct ControllerPlace {
  uint64_t PciAddress;
  uint16_t DeviceId;
};

// hc0 and hc1 are the PCH's two EHCI functions; hc2 and hc3 add-in
// controllers that a controller update can bring.
constexpr ControllerPlace Places[] = {
  {0x1DULL << 15, 0x1D26},
  {0x1AULL << 15, 0x1D2D},
  {2ULL << 20, 0x1D26},
  {3ULL << 20, 0x1D26},
};

std::string Hex32(uint32_t Value)
{
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08x", Value);
  return Text;
}

} // namespace

std::vector<std::unique_ptr<EhciController>> UsbWorld::MakeControllers(unsigned Count)
{
  if (Count < 1 || Count > std::size(Places)) {
    throw std::invalid_argument("a platform has 1 to 4 EHCI controllers");
  }
  std::vector<std::unique_ptr<EhciController>> Made;
  for (unsigned Index = 0; Index < Count; ++Index) {
    // Each controller gets its own 4 KiB register window, so hc2 sits at Bar0Base + 0x2000.
    Made.push_back(std::make_unique<EhciController>(Index, Places[Index].PciAddress, Places[Index].DeviceId,
                                                    Bar0Base + 0x1000 * Index));
  }
  return Made;
}

// The pointers only borrow: the vector of unique_ptr stays the owner and must outlive whoever
// holds them.
std::vector<EhciController *> UsbWorld::Raw(const std::vector<std::unique_ptr<EhciController>> &Controllers)
{
  std::vector<EhciController *> Pointers;
  for (const auto &Controller : Controllers) {
    Pointers.push_back(Controller.get());
  }
  return Pointers;
}

// Members are initialised in the order the class declares them, whatever the order here.
// Controllers must be declared ahead of Line, HcDriver and UsbBus, which receive raw pointers
// taken from it.
UsbWorld::UsbWorld(VirtualPlatform &Platform, UsbWorldOptions Options)
  : Vp(Platform), Controllers(MakeControllers(Options.Controllers)), Line(Platform, Raw(Controllers)),
    HcDriver(Platform, Raw(Controllers)), UsbBus(Platform, HcDriver, Raw(Controllers)), ClassDriver(Platform), Os(Platform)
{
  for (const auto &Controller : Controllers) {
    Vp.Pci.Attach(Controller->PciAddress(), Controller.get());
    Vp.AddMmioDevice(Controller.get());
  }
  // These hooks join the host controller driver to the bus model without either owning the other.
  // They capture this, so the world must stay at one address while HcDriver can call them.
  HcDriver.DeviceAt = [this](unsigned Controller, uint8_t Address) { return UsbBus.DeviceAt(Controller, Address); };
  HcDriver.PortChanged = [this](unsigned Controller, unsigned Port, bool Connected) {
    UsbBus.PortChanged(Controller, Port, Connected);
  };
  HcDriver.BeforeCompletion = [this](unsigned Controller, uint8_t Address) { CompletionDue(Controller, Address); };
}

UsbWorld::~UsbWorld()
{
  // This runs before the members are destroyed, so the platform drops its raw pointers while the
  // controllers still exist.
  for (const auto &Controller : Controllers) {
    Vp.RemoveMmioDevice(Controller.get());
    Vp.Pci.Detach(Controller->PciAddress());
  }
}

EFI_STATUS UsbWorld::LoadSiblings()
{
  // All three loads run, left to right, while the list is built; the loop then returns the first
  // error among them.
  for (EFI_STATUS Status : {HcDriver.Load(), UsbBus.Load(), ClassDriver.Load()}) {
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// ---- Devices -------------------------------------------------------------------

EhciController &UsbWorld::Controller(unsigned Index) const
{
  if (Index >= Controllers.size()) {
    throw std::invalid_argument("no controller hc" + std::to_string(Index));
  }
  return *Controllers[Index];
}

UsbDevice &UsbWorld::Attach(std::unique_ptr<UsbDevice> Device, unsigned Hc)
{
  EhciController &Target = Controller(Hc);
  const std::string Name = Device->Name();
  // Only a device still plugged in blocks its name. Reusing the name of a detached one points the
  // ByName entry at the new device, while the old object stays in AllDevices.
  if (Attached(Name)) {
    throw std::invalid_argument("a device named " + Name + " is attached already");
  }
  const std::optional<unsigned> Port = Target.FreePort();
  if (!Port) {
    throw std::invalid_argument("hc" + std::to_string(Hc) + " has no free port");
  }
  // The reference is taken before the move. It stays valid because the device lives on the heap
  // and only its owning pointer moves, even when AllDevices grows.
  UsbDevice &Plugged = *Device;
  AllDevices.push_back(std::move(Device));
  // The entry is made before Plug, so a lookup by name during plugging already finds the device
  // and its port.
  ByName[Name] = {&Plugged, Hc, Port};
  Target.Plug(*Port, &Plugged);
  return Plugged;
}

HidKeyboard &UsbWorld::AttachKeyboard(const std::string &Name, unsigned Hc)
{
  // The cast needs no check, since Attach returns the very object it was given.
  return static_cast<HidKeyboard &>(Attach(std::make_unique<HidKeyboard>(Name), Hc));
}

HidMouse &UsbWorld::AttachMouse(const std::string &Name, unsigned Hc)
{
  return static_cast<HidMouse &>(Attach(std::make_unique<HidMouse>(Name), Hc));
}

UsbDevice &UsbWorld::AttachDevice(const std::string &Name, uint8_t Class, uint8_t SubClass, uint8_t Protocol,
                                  uint32_t DeviceId, unsigned Hc)
{
  // Endpoints keeps its default, so the device has one interrupt IN endpoint at 0x81.
  UsbDeviceConfig Config;
  Config.Class = Class;
  Config.SubClass = SubClass;
  Config.Protocol = Protocol;
  Config.DeviceId = DeviceId;
  return Attach(std::make_unique<UsbDevice>(Name, Config), Hc);
}

void UsbWorld::Detach(const std::string &Name)
{
  auto It = ByName.find(Name);
  if (It == ByName.end() || !It->second.Port) {
    throw std::invalid_argument("no attached device named " + Name);
  }
  const unsigned Port = *It->second.Port;
  // The port is cleared before Unplug, so Attached already answers false while the unplugging
  // runs. The entry and the device remain, which lets a test still read the requests and LEDs of a
  // detached device.
  It->second.Port.reset();
  Controller(It->second.Controller).Unplug(Port);
}

void UsbWorld::DetachDuringCompletion(const std::string &Name)
{
  const auto It = ByName.find(Name);
  if (It == ByName.end() || !It->second.Port) {
    throw std::invalid_argument("no attached device named " + Name);
  }
  // There is one slot, so a second call replaces a detach that has not happened yet.
  DetachInCompletion = Name;
}

void UsbWorld::CompletionDue(unsigned Hc, uint8_t Address)
{
  const auto Entry = ByName.find(DetachInCompletion);
  // Controller and address must both match, because two controllers may use the same address.
  // Completions for other devices leave the detach pending.
  if (Entry == ByName.end() || !Entry->second.Port || Entry->second.Controller != Hc ||
      Entry->second.Device->Address() != Address) {
    return;
  }
  // Cleared first so that the detach happens once. Detach is given the map's key, as the string
  // just cleared no longer holds the name.
  DetachInCompletion.clear();
  Detach(Entry->first);
}

bool UsbWorld::Attached(const std::string &Name) const
{
  auto It = ByName.find(Name);
  return It != ByName.end() && It->second.Port.has_value();
}

UsbDevice &UsbWorld::Device(const std::string &Name) const
{
  auto It = ByName.find(Name);
  if (It == ByName.end()) {
    throw std::invalid_argument("no device named " + Name);
  }
  return *It->second.Device;
}

template <typename T> T &UsbWorld::DeviceAs(const std::string &Name, const char *Kind) const
{
  // An unknown name throws in Device; a known device of another class gives null here and throws
  // below.
  auto *Typed = dynamic_cast<T *>(&Device(Name));
  if (Typed == nullptr) {
    throw std::invalid_argument(Name + " is no " + Kind);
  }
  return *Typed;
}

// ---- Reports -------------------------------------------------------------------

bool UsbWorld::Deliver(UsbDevice &Target)
{
  auto Pending = [&] {
    if (Target.QueuedReports() != 0) {
      return true;
    }
    for (const auto &[Name, Entry] : ByName) {
      if (Entry.Device == &Target) {
        return Entry.Port.has_value() && HcDriver.WaitingFor(Entry.Controller, Target.Address());
      }
    }
    return false;
  };
  for (uint64_t Waited = 0; Pending(); Waited += ReportStep) {
    if (Waited >= ReportDeadline) {
      Target.DropUnpolledReports();
      return false;
    }
    if (Wait) {
      Wait(ReportStep);
    } else {
      Vp.Time.Advance(ReportStep);
    }
  }
  return true;
}

bool UsbWorld::Keys(const std::string &Name, uint8_t Modifiers, const std::vector<uint8_t> &Usages)
{
  HidKeyboard &Keyboard = DeviceAs<HidKeyboard>(Name, "keyboard");
  // The result is not needed: unchanged keys queue nothing, and Deliver then waits only for what
  // was pending before.
  Keyboard.SetKeys(Modifiers, Usages);
  return Deliver(Keyboard);
}

bool UsbWorld::Report(const std::string &Name, const std::vector<uint8_t> &Bytes)
{
  UsbDevice &Target = Device(Name);
  // These bytes bypass the device's own state, so GET_REPORT and the idle repeats keep showing the
  // earlier state.
  Target.QueueReport(Bytes);
  return Deliver(Target);
}

bool UsbWorld::Mouse(const std::string &Name, int8_t Dx, int8_t Dy, uint8_t Buttons)
{
  HidMouse &Pointer = DeviceAs<HidMouse>(Name, "mouse");
  Pointer.Move(Dx, Dy, Buttons);
  return Deliver(Pointer);
}

void UsbWorld::Fail(const std::string &Name, FailKind Kind)
{
  // Both kinds lose the next report. A stall also halts the endpoint until it is cleared, while a
  // timeout lets the following poll go on.
  Device(Name).FailNextInterrupt(Kind == FailKind::Stall ? EFI_USB_ERR_STALL : EFI_USB_ERR_TIMEOUT);
}

// ---- Looking inside ------------------------------------------------------------

std::optional<uint8_t> UsbWorld::Leds(const std::string &Name) const
{
  return Device(Name).LastOutputReport();
}

std::vector<std::string> UsbWorld::Requests(const std::string &Name) const
{
  return Device(Name).RequestTexts();
}

std::string UsbWorld::DeviceSummary(const std::string &Name) const
{
  const BusDriver::DeviceHistory *History = UsbBus.History(Device(Name));
  // A dash stands for a device without a history or without a recorded connect status.
  const std::string Connect = History != nullptr && History->Connect ? EfiStatusName(*History->Connect) : "-";
  const ClassDriverStandIn::State Class =
    History != nullptr ? ClassDriver.LastCall(History->Handle) : ClassDriverStandIn::State::None;
  return "connect=" + Connect + " class=" + ClassDriverStandIn::Name(Class);
}

std::string UsbWorld::HcSummary(unsigned Index) const
{
  const EhciController &Hc = Controller(Index);
  const USB_SMM_CORE_PROTOCOL *Core = HcDriver.Core();
  // The order matters: the protocol pointer and the table bound are checked before HcTable is
  // read.
  const bool InUse = Core != nullptr && Index < UsbSmmMaxHostControllers && Core->HcTable[Index].ControllerHandle != nullptr;
  return std::string("in-use=") + (InUse ? "1" : "0") + " usblegsup=" + Hex32(Hc.UsbLegSup()) +
         " usblegctlsts=" + Hex32(Hc.UsbLegCtlSts()) + " usbsts=" + Hex32(Hc.UsbSts());
}

} // namespace vp

namespace vp {

std::unique_ptr<UsbWorld::Snapshot> UsbWorld::TakeSnapshot() const
{
  auto Saved = std::make_unique<Snapshot>();
  for (const auto &Controller : Controllers) {
    Saved->Controllers.push_back(*Controller);
  }
  for (const auto &Device : AllDevices) {
    // Clone is virtual and keeps the derived state, such as held keys, that a copy through the
    // base class would cut off.
    Saved->Devices.push_back(Device->Clone());
  }
  // The copied entries still point at the live devices, not at the clones. That works because
  // Restore writes the old state into those same objects.
  Saved->ByName = ByName;
  Saved->DetachInCompletion = DetachInCompletion;
  Saved->Wait = Wait;
  Saved->Line = Line.Save();
  Saved->HcDriver = HcDriver.Save();
  Saved->UsbBus = UsbBus.Save();
  Saved->ClassDriver = ClassDriver.Save();
  return Saved;
}

bool UsbWorld::Restore(const Snapshot &Saved)
{
  // The sizes are compared first, so a world that gained a device since the snapshot is refused
  // before anything changes. UsbBus.Restore stands last because it can refuse too; when it
  // succeeds the bus is already restored, which is why it is absent from the list below.
  if (AllDevices.size() != Saved.Devices.size() || Controllers.size() != Saved.Controllers.size() ||
      !UsbBus.Restore(Saved.UsbBus)) {
    return false;
  }
  for (size_t Index = 0; Index < Controllers.size(); ++Index) {
    *Controllers[Index] = Saved.Controllers[Index];
  }
  for (size_t Index = 0; Index < AllDevices.size(); ++Index) {
    // State is copied in place, so the raw pointers held elsewhere stay valid. Equal positions
    // must hold the same kind of device, since the derived CopyStateFrom casts without checking.
    AllDevices[Index]->CopyStateFrom(*Saved.Devices[Index]);
  }
  ByName = Saved.ByName;
  DetachInCompletion = Saved.DetachInCompletion;
  Wait = Saved.Wait;
  Line.Restore(Saved.Line);
  HcDriver.Restore(Saved.HcDriver);
  ClassDriver.Restore(Saved.ClassDriver);
  return true;
}

} // namespace vp
