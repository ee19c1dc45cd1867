// SPDX-License-Identifier: BSD-2-Clause-Patent
// The pointer sweep: the legacy-control message, the controller-update
// message, the controller table it names, and software SMI 0x25's buffer
// (EDI) at every 4 KiB page of SMRAM, one byte below SMRAM and its last
// byte, the hosted module's own records and the processor's address width
// (both beyond what the SMRAM check lets through), and the top of the
// address space (HostileAddresses.h), with sizes 0, 1, 7, 8, 9,
// 0xFFFFFFFF, UINT64_MAX and the size that wraps past the top. SMRAM is
// mapped read-only, so a write into it faults at once; nothing outside the
// message changes in normal RAM, and nothing a refused request could
// change does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "HostileAddresses.h"
#include "HostileInvariants.h"
#include "SweepFaultReport.h"
#include "UsbSmmCore.h"
#include "UsbSmmGuids.h"

namespace {

constexpr uint8_t RamPattern = 0x6B;
constexpr uint64_t SwSmiCommand = 0x25;

char (&CurrentCase)[160] = fuzz::SweepFaultReport::CurrentCase;

class PointerSweepTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Platform.BeginRunning();
    Running = Platform.Vp().Smm.OutstandingBytes();
    std::memcpy(Descriptors, gUsbSmmCore.ControllerDescriptors, sizeof Descriptors);
    std::memset(Platform.Vp().Ram(), RamPattern, vp::VirtualPlatform::NormalRamSize);
  }

  bool NearRam(uint64_t Address)
  {
    const uint64_t Ram = Platform.Vp().RamAddress(0);
    return Address + 0x1000 >= Ram && Address <= Ram + vp::VirtualPlatform::NormalRamSize + 0x1000;
  }

  // Normal RAM holds the pattern everywhere but [Keep, Keep + KeepSize).
  void ExpectRamUnchanged(uint64_t Keep, uint64_t KeepSize)
  {
    const uint8_t *Ram = Platform.Vp().Ram();
    const uint64_t Base = Platform.Vp().RamAddress(0);
    for (uint64_t At = 0; At < vp::VirtualPlatform::NormalRamSize; ++At) {
      if (Base + At >= Keep && Base + At - Keep < KeepSize) {
        continue;
      }
      if (Ram[At] != RamPattern) {
        ADD_FAILURE() << CurrentCase << ": ram+" << At << " changed";
        std::memset(Platform.Vp().Ram(), RamPattern, vp::VirtualPlatform::NormalRamSize);
        return;
      }
    }
  }

  // Whatever a refused message could have changed is as it was.
  void ExpectNothingTaken()
  {
    EXPECT_EQ(std::memcmp(Descriptors, gUsbSmmCore.ControllerDescriptors, sizeof Descriptors), 0) << CurrentCase;
    EXPECT_TRUE(Platform.Running()) << CurrentCase;
    EXPECT_EQ(Platform.Vp().Smm.OutstandingBytes(), Running) << CurrentCase;
    EXPECT_TRUE(Platform.Vp().Assertions().empty()) << CurrentCase;
  }

  void Name(const char *Entry, const fuzz::HostileAddress &Place, uint64_t Size)
  {
    std::snprintf(CurrentCase, sizeof CurrentCase, "%s at %s size 0x%llx", Entry, Place.Name.c_str(),
                  static_cast<unsigned long long>(Size));
  }

  fuzz::FuzzPlatform Platform;
  uint64_t Running = 0;
  USB_SMM_CONTROLLER_DESCRIPTOR Descriptors[UsbSmmMaxHostControllers];
  fuzz::SweepFaultReport Faults{"pointer sweep"};
};

// Neither GUIDed handler accepts a message at any of the sweep's places;
// the one place added here that passes (the last 8 bytes of normal RAM)
// holds the pattern, which is no command and names a table beyond the
// address width.
TEST_F(PointerSweepTest, GuidedMessagesAnywhereChangeNothing)
{
  std::vector<fuzz::HostileAddress> Places = fuzz::SweepAddresses(Platform.Vp());
  Places.push_back({"ram+0xffff8", Platform.Vp().RamAddress(vp::VirtualPlatform::NormalRamSize - 8)});
  for (const EFI_GUID *Guid : {&gLegacyUsbControlGuid, &gUsbControllerUpdateGuid}) {
    for (const fuzz::HostileAddress &Place : Places) {
      for (const uint64_t Size : fuzz::SweepSizes(Place.Address)) {
        Name(Guid == &gLegacyUsbControlGuid ? "legacy-control message" : "controller-update message", Place, Size);
        UINTN Passed = Size;
        Platform.Vp().Smm.Communicate(*Guid, reinterpret_cast<void *>(Place.Address), &Passed);
        if (NearRam(Place.Address)) {
          ExpectRamUnchanged(Place.Address, Size < 8 ? Size : 8);
        }
        ExpectNothingTaken();
      }
    }
  }
}

// A well-formed controller-update message whose table lies at any of the
// sweep's places is refused: descriptors 2 and 3 stay as they were.
TEST_F(PointerSweepTest, ControllerTablesAnywhereChangeNothing)
{
  const uint64_t MessageOffset = 0x2000;
  for (const fuzz::HostileAddress &Place : fuzz::SweepAddresses(Platform.Vp())) {
    Name("controller table", Place, 192);
    std::memcpy(Platform.Vp().Ram() + MessageOffset, &Place.Address, sizeof Place.Address);
    UINTN Size = sizeof Place.Address;
    Platform.Vp().Smm.Communicate(gUsbControllerUpdateGuid, Platform.Vp().Ram() + MessageOffset, &Size);
    std::memset(Platform.Vp().Ram() + MessageOffset, RamPattern, sizeof Place.Address);
    if (NearRam(Place.Address)) {
      ExpectRamUnchanged(0, 0);
    }
    ExpectNothingTaken();
  }
}

// Software SMI 0x25 with EDI anywhere and buffer lengths of every kind: a
// buffer that is not wholly in normal RAM reaches nobody and changes no
// register.
TEST_F(PointerSweepTest, SoftwareSmiBuffersAnywhereChangeNothing)
{
  vp::VirtualPlatform &Vp = Platform.Vp();
  for (const fuzz::HostileAddress &Place : fuzz::SweepAddresses(Vp)) {
    if (Place.Address > 0xFFFFFFFF) {
      continue; // EDI holds 32 bits
    }
    // CX - (AX high + BX) buffer words: 0, 3, 4, 0x7FFF, and a wrapping difference.
    for (const uint64_t Words : {0x0ull, 0x3ull, 0x4ull, 0x7FFFull, 0xFFFFull}) {
      Name("software SMI buffer", Place, 2 * Words);
      vp::SaveState &Cpu = Vp.Cpus[0];
      Cpu.Rax = 0x00010000 | SwSmiCommand; // AX high 1
      Cpu.Rbx = 2;
      Cpu.Rcx = (3 + Words) & 0xFFFF; // 0xFFFF words: CX below AX high + BX, the length wraps
      Cpu.Rdi = Place.Address;
      Cpu.Rbp = Place.Address;
      const vp::SaveState Before = Cpu;
      const size_t Calls = Vp.SwService.Calls.size();
      const uint64_t Length = 2 * ((Cpu.Rcx & 0xFFFF) - (1 + 2));
      Vp.SoftwareSmi(0, SwSmiCommand, 0);
      if (!Vp.IsOutsideSmram(Place.Address, Length)) {
        EXPECT_EQ(Vp.SwService.Calls.size(), Calls) << CurrentCase;
        EXPECT_EQ(Cpu.Rax, Before.Rax) << CurrentCase;
        EXPECT_EQ(Cpu.Rbx, Before.Rbx) << CurrentCase;
        EXPECT_EQ(Cpu.Rcx, Before.Rcx) << CurrentCase;
      }
      if (NearRam(Place.Address)) {
        ExpectRamUnchanged(0, 0);
      }
      ExpectNothingTaken();
    }
  }
}

} // namespace
