// SPDX-License-Identifier: BSD-2-Clause-Patent
// A platform that runs an image: its normal RAM and SMRAM pool at their
// physical addresses, the image refused without its map, and a module
// record that the map does not list named in the error. The access-probe
// image stands in for the module's: it is a real image, but holds none of
// the module's records.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "Image/FirmwareImage.h"
#include "Image/MapFile.h"
#include "Image/PhysicalAddressSpace.h"
#include "ModuleImage.h"
#include "VirtualPlatform.h"

namespace {

using vp::image::PhysicalAddressSpace;

std::string ErrorOf(const std::function<void()> &Run)
{
  try {
    Run();
  } catch (const std::exception &Error) {
    return Error.what();
  }
  return "";
}

class FirmwareImageTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Image = USBSMM_ACCESS_PROBE_IMAGE;
    if (Image.empty()) {
      GTEST_SKIP() << "needs clang and lld-link (Debian packages clang, lld) to build the probe image";
    }
    try {
      PhysicalAddressSpace Probe;
    } catch (const std::exception &Error) {
      GTEST_SKIP() << Error.what();
    }
  }
  void TearDown() override { vp::image::SelectImage(""); }

  std::unique_ptr<vp::VirtualPlatform> Platform(const std::string &Path)
  {
    vp::image::SelectImage(Path);
    return std::make_unique<vp::VirtualPlatform>();
  }

  std::string Image;
};

TEST_F(FirmwareImageTest, RamAndPoolLieAtTheirPhysicalAddresses)
{
  auto Vp = Platform(Image);
  ASSERT_NE(Vp->Image(), nullptr);
  EXPECT_EQ(vp::image::ActiveImage(), Vp->Image());
  EXPECT_EQ(Vp->RamAddress(0), PhysicalAddressSpace::NormalRam.Base);
  EXPECT_EQ(Vp->Ram()[0], 0);
  void *Block = nullptr;
  ASSERT_EQ(Vp->Smm.AllocatePool(EfiRuntimeServicesData, 64, &Block), EFI_SUCCESS);
  const auto Address = reinterpret_cast<uint64_t>(Block);
  EXPECT_TRUE(PhysicalAddressSpace::Smram.Holds(Address, 64));
  EXPECT_GE(Address, vp::image::FirmwareImage::LoadAddress + 0x1000); // behind the image's headers and code
  EXPECT_FALSE(Vp->IsOutsideSmram(Address, 64));
  EXPECT_TRUE(Vp->IsOutsideSmram(Vp->RamAddress(0x100), 64));
  EXPECT_EQ(Vp->Smm.FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(Vp->Smm.OutstandingBytes(), 0u);
}

// The SMRAM map is the image's whole TSEG range; the platform's read-only
// SMRAM, where hostile pointers aim, is its last MiB, behind the pool.
TEST_F(FirmwareImageTest, SmramIsTheImagesRangeWithTheReservedMiBAtItsEnd)
{
  auto Vp = Platform(Image);
  const auto Map = Vp->SmramMap();
  ASSERT_EQ(Map.size(), 1u);
  EXPECT_EQ(Map[0].PhysicalStart, PhysicalAddressSpace::Smram.Base);
  EXPECT_EQ(Map[0].PhysicalSize, PhysicalAddressSpace::Smram.Size);
  EXPECT_EQ(Vp->SmramBase(), PhysicalAddressSpace::ReservedSmram.Base);
  EXPECT_FALSE(Vp->IsOutsideSmram(Vp->SmramBase(), vp::VirtualPlatform::SmramSize));
  EXPECT_TRUE(Vp->IsOutsideSmram(PhysicalAddressSpace::Smram.Base - 8, 8));
  EXPECT_EQ(Vp->MmioRead(Vp->SmramBase() + 0x808, 4), 2u); // the stop command
  void *Block = nullptr;
  ASSERT_EQ(Vp->Smm.AllocatePool(EfiRuntimeServicesData, 0x100000, &Block), EFI_SUCCESS);
  EXPECT_LE(reinterpret_cast<uint64_t>(Block) + 0x100000, Vp->SmramBase());
  EXPECT_EQ(Vp->Smm.FreePool(Block), EFI_SUCCESS);
}

// A store of the image where nothing decodes (in a device window, or
// where no memory is below the address width), or into the read-only SMRAM
// (which faults, and is dropped), and a load where nothing decodes (all
// ones, as two 32-bit halves), are recorded with the instruction that made
// them, named by the image and the map file's symbol; the run goes on.
TEST_F(FirmwareImageTest, TheImagesStrayAccessesNameItsInstruction)
{
  auto Vp = Platform(Image);
  constexpr uint64_t StoreCase = 12; // a 32-bit store at 0x80000000 + Arg
  constexpr uint64_t LoadCase = 13;  // a 64-bit load at 0x80000000 + 8 * Arg
  const auto Run = [&](uint64_t Case, uint64_t Arg) {
    return Vp->Image()->Enter(reinterpret_cast<EFI_HANDLE>(Case), reinterpret_cast<EFI_SYSTEM_TABLE *>(Arg));
  };
  const uint64_t BelowSmram = vp::VirtualPlatform::TsegBase - 0x400;
  Run(StoreCase, 0x10000000);
  Run(StoreCase, Vp->SmramBase() + 0x10 - 0x80000000ULL);
  Run(StoreCase, BelowSmram + 4 - 0x80000000ULL);
  EXPECT_EQ(Run(LoadCase, (BelowSmram - 0x80000000ULL) / 8), ~0ULL);
  ASSERT_EQ(Vp->StrayAccesses().size(), 5u);
  for (const vp::StrayAccess &Stray : Vp->StrayAccesses()) {
    EXPECT_EQ(Stray.Width, 4u);
    EXPECT_EQ(Stray.Caller.rfind("AccessProbe.efi+0x", 0), 0u) << Stray.Caller;
    EXPECT_NE(Stray.Caller.find(" (ProbeEntry+0x"), std::string::npos) << Stray.Caller;
  }
  EXPECT_EQ(Vp->StrayAccesses()[0].Address, 0x90000000u);
  EXPECT_FALSE(Vp->StrayAccesses()[0].InSmram);
  EXPECT_EQ(Vp->StrayAccesses()[1].Address, Vp->SmramBase() + 0x10);
  EXPECT_TRUE(Vp->StrayAccesses()[1].InSmram);
  EXPECT_EQ(Vp->StrayAccesses()[2].Address, BelowSmram + 4);
  EXPECT_FALSE(Vp->StrayAccesses()[2].InSmram);
  EXPECT_TRUE(Vp->StrayAccesses()[2].Write);
  EXPECT_EQ(Vp->StrayAccesses()[3].Address, BelowSmram);
  EXPECT_EQ(Vp->StrayAccesses()[4].Address, BelowSmram + 4);
  EXPECT_FALSE(Vp->StrayAccesses()[4].Write);
  EXPECT_EQ(Vp->MmioRead(Vp->SmramBase() + 0x10, 4), 2u); // SMRAM as it was
}

TEST_F(FirmwareImageTest, APlatformResetReturnsTheWholePool)
{
  auto Vp = Platform(Image);
  void *First = nullptr;
  ASSERT_EQ(Vp->Smm.AllocatePool(EfiRuntimeServicesData, 0x100, &First), EFI_SUCCESS);
  Vp->ResetPlatform(); // the module's blocks go with the SMM core
  void *Again = nullptr;
  ASSERT_EQ(Vp->Smm.AllocatePool(EfiRuntimeServicesData, 0x100, &Again), EFI_SUCCESS);
  EXPECT_EQ(Again, First);
  EXPECT_EQ(Vp->Smm.OutstandingBytes(), 0x100u);
}

TEST_F(FirmwareImageTest, ARecordMissingFromTheMapIsNamed)
{
  auto Vp = Platform(Image);
  EXPECT_NE(ErrorOf([] { vp::probe::Kbc(); }).find("lists no record gKbc"), std::string::npos);
  EXPECT_NE(ErrorOf([] { vp::probe::KbcQueues(); }).find("gKbcQueues"), std::string::npos);
  EXPECT_NE(ErrorOf([] { vp::probe::KbcDevice(); }).find("gKbcDevice"), std::string::npos);
  // The module's own test of a held-back byte is asked about the image's records.
  EXPECT_NE(ErrorOf([] { vp::probe::ByteHeldBack(); }).find("lists no record gKbc"), std::string::npos);
}

// An image's SMI handler that jumps to itself stops the run once the SMI
// has run past its bound, naming the handler by the map and the
// instruction by its offset and bytes.
TEST_F(FirmwareImageTest, AHandlerThatHangsStopsTheRunAtItsBound)
{
  const std::optional<uint32_t> Rva = vp::image::MapFile::Read(Image.substr(0, Image.size() - 4) + ".map").Rva("ProbeSelfJump");
  ASSERT_TRUE(Rva.has_value());
  char Offset[24];
  std::snprintf(Offset, sizeof Offset, "0x%x", *Rva);
  EXPECT_EXIT(
    {
      auto Vp = Platform(Image);
      Vp->Smm.SmiLimit = 50000; // microseconds
      const auto Handler = reinterpret_cast<EFI_SMM_HANDLER_ENTRY_POINT2>(vp::image::FirmwareImage::LoadAddress + *Rva);
      EFI_SMM_SW_REGISTER_CONTEXT Context = {0x42};
      EFI_HANDLE Handle = nullptr;
      Vp->Smm.RegisterSw(Handler, &Context, &Handle);
      Vp->Smm.RaiseSwSmi(0x42, 0, 0);
    },
    ::testing::ExitedWithCode(vp::image::ExitImageStopped),
    std::string("^image stopped: an SMI did not return within 50 ms of processor time \\(the software SMI handler "
                "AccessProbe.efi\\+") +
      Offset + " \\(ProbeSelfJump\\+0x0\\)\\) at 0x[0-9a-f]+ \\(AccessProbe.efi\\+" + Offset + "\\), bytes eb fe( |$)");
}

// Without its map, or with another build's (here: its entry point moved),
// the image is refused, the map named, and nothing of it is left behind.
TEST_F(FirmwareImageTest, AnImageWithoutItsOwnMapIsRefused)
{
  std::ifstream In(Image.substr(0, Image.size() - 4) + ".map");
  const std::string OwnMap{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  const std::string Entry = "entry point at         0001:";
  const size_t At = OwnMap.find(Entry);
  ASSERT_NE(At, std::string::npos);
  const std::string OtherMap = OwnMap.substr(0, At) + Entry + "00000040" + OwnMap.substr(At + Entry.size() + 8);
  const struct {
    const char *Name;
    const std::string *Map;
    const char *Why;
  } Cases[] = {
    {"FirmwareImageTest-NoMap", nullptr, "cannot read the map file"},
    {"FirmwareImageTest-OtherMap", &OtherMap, "belongs to another image than"},
  };
  for (const auto &Case : Cases) {
    const std::filesystem::path Copy = std::filesystem::temp_directory_path() / (std::string(Case.Name) + ".efi");
    const std::filesystem::path Map = std::filesystem::path(Copy).replace_extension(".map");
    std::filesystem::copy_file(Image, Copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(Map);
    if (Case.Map != nullptr) {
      std::ofstream(Map) << *Case.Map;
    }
    const std::string Error = ErrorOf([&] { Platform(Copy.string()); });
    std::filesystem::remove(Copy);
    std::filesystem::remove(Map);
    EXPECT_NE(Error.find(Map.string()), std::string::npos) << Error;
    EXPECT_NE(Error.find(Case.Why), std::string::npos) << Error;
    EXPECT_EQ(vp::image::ActiveImage(), nullptr);
    vp::image::SelectImage("");
    vp::VirtualPlatform Hosted; // nothing of the refused image is left behind
    EXPECT_EQ(Hosted.Image(), nullptr);
  }
}

} // namespace
