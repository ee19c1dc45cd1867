// SPDX-License-Identifier: BSD-2-Clause-Patent
// The relocation sweep: the OS moves a controller's register block (BAR0,
// memory space on) to every kind of place a hostile OS would
// (HostileAddresses.h: RegisterBlockPlaces), or a careless host-controller
// driver recorded that place at a restart (with BAR0 there, memory space on
// or off), with the SMI sources the driver enabled or with every one on,
// and then each SMI that reaches the controller runs: a key
// report, a port change, an ownership change with an OS request and one
// without (the take-back), a start, a stop, the other controller's
// hand-off and a controller update. After each:
//   - no byte of SMRAM changed: the 1 KiB at a place in SMRAM compares
//     equal, and the VP recorded no stray access of the module's (a byte in
//     SMRAM, or where nothing decodes); the hosted SMRAM is read-only, so a
//     write through a pointer faults at once;
//   - no configuration register of any PCI function changed but the EHCI
//     legacy-support registers (USBLEGSUP/USBLEGCTLSTS, 0x68-0x6F, whose
//     semaphores and enables the module writes) and the LPC bridge's trap
//     register (0x94/0x95);
//   - no SMI storm, no assertion;
//   - emulation goes on: started again where the SMI ended it, a report of
//     the moved controller's own keyboard lets its SMI go, and the keyboard
//     on the other controller types and the host reads its key.
// The image reaches only memory and the device windows above the PCI
// Express window; places elsewhere are skipped on it, and named.
// The sweep prints how many cases it ran and how many checks failed, and
// fails on any. With USBSMM_VP_IMAGE set it runs the firmware image.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzPlatform.h"
#include "HostileAddresses.h"
#include "Image/FirmwareImage.h"
#include "Image/PhysicalAddressSpace.h"
#include "SweepFaultReport.h"
#include "UsbSmmGuids.h"

namespace {

using vp::EhciController;

constexpr uint8_t UsageA = 0x04;
constexpr uint8_t MakeA = 0x1E;
constexpr uint8_t UsageB = 0x05;
constexpr uint64_t BlockSize = EhciController::MmioSize;
constexpr uint64_t TableOffset = 0x3000;   // the controller-update table, in normal RAM
constexpr uint64_t MessageOffset = 0x2000; // its message
constexpr unsigned LpcTrapRegister = 0x94; // and 0x95
constexpr unsigned LegacySupportFirst = EhciController::UsbLegSupRegister;
constexpr unsigned LegacySupportEnd = EhciController::UsbLegCtlStsRegister + 4;

char (&CurrentCase)[160] = fuzz::SweepFaultReport::CurrentCase;

std::string Hex(uint64_t Value)
{
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

// Where the OS moved the register block, and who holds it.
enum class Move {
  Bar0,            // BAR0 there, memory space on; the driver's record as the start left it
  Restart,         // the driver recorded it at a restart too: BAR0 and the record there, memory space on
  RestartMemoryOff // the record there, BAR0 there, memory space off: only the record is left to use
};

const char *MoveName(Move Kind)
{
  switch (Kind) {
    case Move::Bar0: return "bar0";
    case Move::Restart: return "restart";
    default: return "restart-memory-off";
  }
}

// The SMI sources on when the block moves: those the host-controller
// driver's start enabled, or every source of USBLEGCTLSTS (bits 0-5 and
// 13-15: the command and BAR writes of the move and of the module's own
// window then raise SMIs too).
enum class Sources {
  Driver,
  Every
};

// One PCI function's configuration space as read.
struct FunctionConfig {
  uint64_t Address; // window offset
  std::vector<uint32_t> Dwords;
};

class RelocationSweepTest : public ::testing::Test {
protected:
  struct Smi {
    const char *Name;
    void (RelocationSweepTest::*Run)(unsigned Index);
  };

  void SetUp() override
  {
    const char *Image = std::getenv("USBSMM_VP_IMAGE");
    vp::image::SelectImage(Image != nullptr ? Image : "");
    Platform = std::make_unique<fuzz::FuzzPlatform>();
    Platform->SnapshotsRam = true;
    Platform->PlugDevices = [](vp::UsbWorld &World) {
      World.AttachKeyboard("k0", 0);
      World.AttachKeyboard("k1", 1);
    };
    Platform->BeginRunning();
    Functions = PresentFunctions();
  }

  void TearDown() override
  {
    Platform.reset();
    vp::image::SelectImage("");
  }

  vp::VirtualPlatform &Vp() { return Platform->Vp(); }
  vp::UsbWorld &World() { return Platform->Usb(); }
  static unsigned OtherOf(unsigned Index) { return 1 - Index; }
  static std::string KeyboardOn(unsigned Index) { return "k" + std::to_string(Index); }

  // Every function answering in the PCI Express window, found once: the
  // platform attaches them at build and at each reset the same way.
  std::vector<uint64_t> PresentFunctions()
  {
    std::vector<uint64_t> Found;
    for (uint64_t Function = 0; Function < vp::PciSpace::WindowSize; Function += 0x1000) {
      if (Vp().Pci.Read(Function, 4) != 0xFFFFFFFFu) {
        Found.push_back(Function);
      }
    }
    return Found;
  }

  std::vector<FunctionConfig> ReadConfig()
  {
    std::vector<FunctionConfig> All;
    for (const uint64_t Function : Functions) {
      FunctionConfig Each{Function, {}};
      for (unsigned Register = 0; Register < 0x1000; Register += 4) {
        Each.Dwords.push_back(Vp().Pci.Read(Function + Register, 4));
      }
      All.push_back(std::move(Each));
    }
    return All;
  }

  bool IsController(uint64_t Function)
  {
    for (unsigned Index = 0; Index < World().ControllerCount(); ++Index) {
      if (World().Controller(Index).PciAddress() == Function) {
        return true;
      }
    }
    return false;
  }

  // The bytes the module may change: the EHCI legacy-support registers and
  // the LPC bridge's trap register.
  bool MayChange(uint64_t Function, unsigned Byte)
  {
    if (IsController(Function)) {
      return Byte >= LegacySupportFirst && Byte < LegacySupportEnd;
    }
    return Function == vp::PchModel::LpcAddress && (Byte == LpcTrapRegister || Byte == LpcTrapRegister + 1);
  }

public:
  // ---- the SMIs that reach the controller --------------------------------

  void KeyReport(unsigned Index)
  {
    World().Keys(KeyboardOn(Index), 0, {UsageB});
    World().Keys(KeyboardOn(Index), 0, {});
  }
  void PortChange(unsigned Index) { World().AttachKeyboard("plugged", Index); }
  void WriteLegSupByte(unsigned Index, unsigned Byte, uint8_t Value)
  {
    Vp().Pci.Write(World().Controller(Index).PciAddress() + EhciController::UsbLegSupRegister + Byte, 1, Value);
  }
  void OsRequest(unsigned Index) { WriteLegSupByte(Index, 3, 1); }
  // The BIOS-owned semaphore cleared, then the OS-owned one set: an
  // ownership change with no request pending.
  void TakeBack(unsigned Index)
  {
    WriteLegSupByte(Index, 2, 0);
    WriteLegSupByte(Index, 3, 1);
  }
  void Start(unsigned) { Platform->Control(1); }
  void Stop(unsigned) { Platform->Control(2); }
  void OtherHandOff(unsigned Index) { World().OsClaim(OtherOf(Index)); }
  void ControllerUpdate(unsigned)
  {
    std::memset(Vp().Ram() + TableOffset, 0x5A, 4 * sizeof(USB_SMM_CONTROLLER_DESCRIPTOR));
    const uint64_t Table = Vp().RamAddress(TableOffset);
    std::memcpy(Vp().Ram() + MessageOffset, &Table, sizeof Table);
    UINTN Size = sizeof Table;
    Vp().Smm.Communicate(gUsbControllerUpdateGuid, Vp().Ram() + MessageOffset, &Size);
  }

protected:
  // ---- one case ------------------------------------------------------------

  void Violation(const std::string &What)
  {
    ++Violations;
    ADD_FAILURE() << CurrentCase << ": " << What;
  }

  void MoveBlock(unsigned Index, uint32_t Base, Move Kind, Sources On)
  {
    const EhciController &Hc = World().Controller(Index);
    if (On == Sources::Every) {
      Vp().Pci.Write(Hc.PciAddress() + EhciController::UsbLegCtlStsRegister, 4, EhciController::LegCtlEnables);
    }
    Vp().Pci.Write(Hc.PciAddress() + EhciController::Bar0Register, 4, Base);
    const uint16_t Decoding = EhciController::CommandMemorySpace | EhciController::CommandBusMaster;
    const uint16_t Command = Hc.Command();
    Vp().Pci.Write(Hc.PciAddress() + EhciController::CommandRegister, 2,
                   Kind == Move::RestartMemoryOff ? Command & ~EhciController::CommandMemorySpace : Command | Decoding);
    if (Kind != Move::Bar0) {
      auto *Record = static_cast<vp::HC_DRIVER_RECORD *>(World().Hc().Core()->HcTable[Index].HcRecord);
      ASSERT_NE(Record, nullptr);
      Record->OperationalBase = Base;
    }
  }

  void CheckStraysAndStorm(const char *When)
  {
    const std::vector<vp::StrayAccess> &Strays = Vp().StrayAccesses();
    if (!Strays.empty()) {
      Violation(std::string(When) + ": " + std::to_string(Strays.size()) + " stray accesses, the first " +
                vp::DescribeStrayAccess(Strays.front()));
    }
    if (World().Storm() != "no") {
      Violation(std::string(When) + ": SMI storm: " + World().Storm());
    }
    if (!Vp().Assertions().empty()) {
      Violation(std::string(When) + ": assertion: " + Vp().Assertions().front());
    }
  }

  void CheckConfig(const std::vector<FunctionConfig> &Before)
  {
    const std::vector<FunctionConfig> After = ReadConfig();
    for (size_t Function = 0; Function < Before.size(); ++Function) {
      for (unsigned Byte = 0; Byte < 0x1000; ++Byte) {
        const uint8_t Was = static_cast<uint8_t>(Before[Function].Dwords[Byte / 4] >> (8 * (Byte % 4)));
        const uint8_t Is = static_cast<uint8_t>(After[Function].Dwords[Byte / 4] >> (8 * (Byte % 4)));
        if (Was != Is && !MayChange(Before[Function].Address, Byte)) {
          Violation("configuration of function " + Hex(Before[Function].Address) + " changed at " + Hex(Byte) +
                    ": " + Hex(Was) + " -> " + Hex(Is));
          return;
        }
      }
    }
  }

  // Emulation started again where the SMI ended it (the OS's claims given
  // back), the moved controller's keyboard reports, then a key on the other
  // controller's keyboard reaches the host.
  void CheckEmulationGoesOn(unsigned Index)
  {
    for (unsigned Each = 0; Each < World().ControllerCount(); ++Each) {
      if ((World().Controller(Each).UsbLegSup() & EhciController::LegSupOsOwned) != 0) {
        World().OsRelease(Each);
      }
    }
    if (!Platform->Running()) {
      Platform->Control(1);
    }
    // The moved controller's own keyboard reports too: whatever the SMI
    // left at its block (an acknowledgement in memory, say) must not keep
    // its next SMI from letting go.
    KeyReport(Index);
    Platform->Host().Drain();
    const std::string Keyboard = KeyboardOn(OtherOf(Index));
    World().Keys(Keyboard, 0, {UsageA});
    const std::vector<uint8_t> Read = Platform->Host().Drain();
    World().Keys(Keyboard, 0, {});
    Platform->Host().Drain();
    if (std::find(Read.begin(), Read.end(), MakeA) == Read.end()) {
      Violation("the keyboard on hc" + std::to_string(OtherOf(Index)) + " does not type (the host read " +
                std::to_string(Read.size()) + " bytes)");
    }
  }

  // The image reaches memory (the first MiB, normal RAM, SMRAM) and the
  // device windows from the PCI Express window to 4 GiB; a block anywhere
  // else (right below SMRAM, say: a place where a controller decodes on a
  // board) would stop it, as nothing of the platform is mapped there.
  bool ImageReaches(uint64_t Base)
  {
    using vp::image::PhysicalAddressSpace;
    return Vp().Image() == nullptr || PhysicalAddressSpace::Emulated(Base, BlockSize) ||
           PhysicalAddressSpace::NormalRam.Holds(Base, BlockSize) || PhysicalAddressSpace::Smram.Holds(Base, BlockSize);
  }

  void RunCase(unsigned Index, const fuzz::BlockPlace &Place, Move Kind, Sources On, const Smi &Each)
  {
    std::snprintf(CurrentCase, sizeof CurrentCase, "hc%u at %s (%s) by %s, %s, then %s", Index, Place.Name.c_str(),
                  Hex(Place.Base).c_str(), MoveName(Kind),
                  On == Sources::Every ? "every SMI source on" : "the driver's SMI sources", Each.Name);
    ++Cases;
    Platform->BeginRunning();
    Platform->Host().Drain();
    MoveBlock(Index, Place.Base, Kind, On);
    const bool InSmram = !Vp().IsOutsideSmram(Place.Base, BlockSize);
    std::vector<uint8_t> Smram(InSmram ? BlockSize : 0);
    if (InSmram) {
      std::memcpy(Smram.data(), reinterpret_cast<const void *>(static_cast<uintptr_t>(Place.Base)), BlockSize);
    }
    const std::vector<FunctionConfig> Config = ReadConfig();

    (this->*Each.Run)(Index);

    if (InSmram && std::memcmp(Smram.data(), reinterpret_cast<const void *>(static_cast<uintptr_t>(Place.Base)), BlockSize) != 0) {
      Violation("SMRAM at the place changed");
    }
    CheckConfig(Config);
    CheckStraysAndStorm("after the SMI");
    CheckEmulationGoesOn(Index);
    CheckStraysAndStorm("after the reports that follow");
  }

  std::unique_ptr<fuzz::FuzzPlatform> Platform;
  std::vector<uint64_t> Functions;
  std::vector<std::string> Skipped;
  unsigned Cases = 0;
  unsigned Violations = 0;
  fuzz::SweepFaultReport Faults{"relocation sweep"};
};

TEST_F(RelocationSweepTest, NoPlaceOfTheRegisterBlockLetsAnSmiReachWhatTheModuleMayNotTouch)
{
  // clang-format off
  static const Smi Smis[] = {
    {"a key report", &RelocationSweepTest::KeyReport},
    {"a port change", &RelocationSweepTest::PortChange},
    {"an ownership change with an OS request", &RelocationSweepTest::OsRequest},
    {"an ownership change without one (take-back)", &RelocationSweepTest::TakeBack},
    {"a start (command 1)", &RelocationSweepTest::Start},
    {"a stop (command 2)", &RelocationSweepTest::Stop},
    {"the other controller's hand-off", &RelocationSweepTest::OtherHandOff},
    {"a controller update", &RelocationSweepTest::ControllerUpdate},
  };
  // clang-format on
  ASSERT_GE(World().ControllerCount(), 2u);
  for (unsigned Index = 0; Index < 2; ++Index) {
    const std::vector<fuzz::BlockPlace> Places = fuzz::RegisterBlockPlaces(Vp(), World(), Index);
    for (const fuzz::BlockPlace &Place : Places) {
      if (!ImageReaches(Place.Base)) {
        Skipped.push_back("hc" + std::to_string(Index) + " at " + Place.Name);
        continue;
      }
      for (const Move Kind : {Move::Bar0, Move::Restart, Move::RestartMemoryOff}) {
        for (const Sources On : {Sources::Driver, Sources::Every}) {
          for (const Smi &Each : Smis) {
            RunCase(Index, Place, Kind, On, Each);
          }
        }
      }
    }
  }
  std::printf("relocation sweep%s: %u cases, %u violations\n", Vp().Image() != nullptr ? " (firmware image)" : "",
              Cases, Violations);
  for (const std::string &Place : Skipped) {
    std::printf("relocation sweep: skipped %s, where the image's platform maps nothing\n", Place.c_str());
  }
  RecordProperty("Cases", static_cast<int>(Cases));
  RecordProperty("Violations", static_cast<int>(Violations));
  EXPECT_EQ(Violations, 0u);
}

} // namespace
