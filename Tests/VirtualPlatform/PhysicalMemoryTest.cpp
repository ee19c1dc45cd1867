// SPDX-License-Identifier: BSD-2-Clause-Patent
// One physical address space in the hosted build: normal RAM and SMRAM at
// their physical addresses in the process, SMRAM read-only with the stop
// command in it, laid out anew by each platform of a process; the
// memory-mapped decode in its order, with a bus conflict of two devices;
// and the module's own records out of a hostile pointer's reach.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "ModuleImage.h"
#include "VirtualPlatform.h"

namespace {

// A device that answers at [Base, Base + 0x400) with a fixed value and
// keeps what it is written.
class FixedDevice : public vp::MmioDevice {
public:
  FixedDevice(uint64_t Base, uint32_t Value) : Base(Base), Value(Value) {}
  bool Decodes(uint64_t Address) const override { return Address >= Base && Address - Base < 0x400; }
  uint32_t ReadMmio(uint64_t, unsigned) override { return Value; }
  void WriteMmio(uint64_t Address, unsigned Width, uint32_t Data) override
  {
    Writes.push_back(std::to_string(Address - Base) + "/" + std::to_string(Width) + "=" + std::to_string(Data));
  }
  uint64_t Base;
  uint32_t Value;
  std::vector<std::string> Writes;
};

// Whether the page at Address is mapped in the process (mincore fails
// with ENOMEM for one that is not).
bool Mapped(uint64_t Address)
{
  unsigned char Resident = 0;
  return mincore(reinterpret_cast<void *>(Address & ~0xFFFULL), 0x1000, &Resident) == 0;
}

class PhysicalMemoryTest : public ::testing::Test {
protected:
  vp::VirtualPlatform Vp;
};

TEST_F(PhysicalMemoryTest, RamAndSmramLieAtTheirPhysicalAddresses)
{
  EXPECT_EQ(Vp.RamAddress(0), 0x20000000u);
  EXPECT_EQ(reinterpret_cast<uint64_t>(Vp.Ram()), 0x20000000u);
  EXPECT_EQ(Vp.SmramBase(), 0x7E000000u);
  EXPECT_EQ(Vp.SmramEnd(), 0x7E000000u + vp::VirtualPlatform::SmramSize);
  EXPECT_TRUE(Mapped(0x20000000) && Mapped(0x200FF000));
  EXPECT_TRUE(Mapped(0x7E000000) && Mapped(0x7E0FF000));
  EXPECT_FALSE(Mapped(0x20100000));
  EXPECT_FALSE(Mapped(0x7E100000));
  uint64_t Quadword = 0;
  for (const uint64_t At : {0x0ULL, 0x8ULL, 0x7FFF8ULL, 0xFFFF8ULL}) {
    std::memcpy(&Quadword, reinterpret_cast<const void *>(Vp.SmramBase() + At), sizeof Quadword);
    EXPECT_EQ(Quadword, 2u) << At; // the stop command
  }
}

TEST_F(PhysicalMemoryTest, SmramIsReadOnly)
{
  EXPECT_DEATH(*reinterpret_cast<volatile uint8_t *>(Vp.SmramBase() + 0x10) = 0, "");
}

// Platforms one after another in a process (tests, fuzzers): each lays the
// memory out afresh, normal RAM zero again; two at once are refused before
// the second touches the first one's memory.
TEST(PhysicalMemoryTestLifetime, EachPlatformLaysOutItsOwnMemory)
{
  auto First = std::make_unique<vp::VirtualPlatform>();
  First->Ram()[0x10] = 0x5A;
  EXPECT_THROW(vp::VirtualPlatform Second, std::logic_error);
  EXPECT_EQ(First->Ram()[0x10], 0x5A);
  First.reset();
  EXPECT_FALSE(Mapped(0x20000000));
  EXPECT_FALSE(Mapped(0x7E000000));
  for (int Round = 0; Round < 3; ++Round) {
    vp::VirtualPlatform Again;
    EXPECT_EQ(Again.Ram()[0x10], 0) << Round;
    Again.Ram()[0x10] = 0x5A;
    Again.ResetPlatform();
    EXPECT_EQ(Again.Ram()[0x10], 0) << Round;
  }
}

// Each kind of memory the decode serves, read back through it.
TEST_F(PhysicalMemoryTest, NormalRamIsReadAndWrittenAndSmramOnlyRead)
{
  Vp.MmioWrite(Vp.RamAddress(0x100), 4, 0x11223344);
  EXPECT_EQ(Vp.Ram()[0x100], 0x44);
  EXPECT_EQ(Vp.MmioRead(Vp.RamAddress(0x101), 2), 0x2233u);
  Vp.Ram()[0xFFFFF] = 0xAB;
  EXPECT_EQ(Vp.MmioRead(Vp.RamAddress(0xFFFFF), 1), 0xABu);
  // Over the end of normal RAM: the byte in it is memory, the rest reads
  // all ones and takes no write.
  EXPECT_EQ(Vp.MmioRead(Vp.RamAddress(0xFFFFE), 4), 0xFFFFAB00u);
  Vp.MmioWrite(Vp.RamAddress(0xFFFFF), 2, 0x7766);
  EXPECT_EQ(Vp.Ram()[0xFFFFF], 0x66);

  EXPECT_EQ(Vp.MmioRead(Vp.SmramBase(), 4), 2u);
  Vp.MmioWrite(Vp.SmramBase(), 4, 0xDEADBEEF); // dropped: it would fault
  EXPECT_EQ(Vp.MmioRead(Vp.SmramBase(), 4), 2u);
  EXPECT_EQ(Vp.MmioRead(Vp.SmramBase() - 2, 4), 0x0002FFFFu); // two bytes below SMRAM decode nothing
}

// Two devices over one block (two controllers' BAR0s on one range): a
// write reaches both, a read gives the AND of what they drive.
TEST_F(PhysicalMemoryTest, TwoDevicesOnOneAddressBothTakeWritesAndReadAsTheirAnd)
{
  FixedDevice A(0xFE900000, 0xFF00FF0F);
  FixedDevice B(0xFE900000, 0x0FF0FFF0);
  Vp.AddMmioDevice(&A);
  Vp.AddMmioDevice(&B);
  EXPECT_EQ(Vp.MmioRead(0xFE900004, 4), 0x0F00FF00u);
  Vp.MmioWrite(0xFE900008, 2, 7);
  EXPECT_EQ(A.Writes, std::vector<std::string>{"8/2=7"});
  EXPECT_EQ(B.Writes, std::vector<std::string>{"8/2=7"});
  Vp.RemoveMmioDevice(&B);
  EXPECT_EQ(Vp.MmioRead(0xFE900004, 4), 0xFF00FF0Fu);
  Vp.RemoveMmioDevice(&A);
  EXPECT_EQ(Vp.MmioRead(0xFE900004, 4), 0xFFFFFFFFu);
}

// Memory comes before devices: a device whose range lies over normal RAM
// or SMRAM never answers there, and the platform does not count it as
// reachable.
TEST_F(PhysicalMemoryTest, MemoryComesBeforeEveryDevice)
{
  const struct {
    const char *Name;
    uint64_t Address;
    bool Reaches;
  } Cases[] = {
    {"NormalRam", Vp.RamAddress(0x400), false},
    {"Smram", Vp.SmramBase() + 0x400, false},
    {"LowMemory", 0x20000, false},
    {"PciWindow", 0x80000000, false},
    {"Chipset", vp::PchModel::DefaultRcba, false},
    {"BelowSmram", Vp.SmramBase() - 0x400, true},
    {"AboveRam", Vp.RamAddress(vp::VirtualPlatform::NormalRamSize), true},
  };
  for (const auto &Case : Cases) {
    FixedDevice Device(Case.Address, 0x12345678);
    Vp.AddMmioDevice(&Device);
    EXPECT_EQ(Vp.ReachesDevices(Case.Address), Case.Reaches) << Case.Name;
    EXPECT_EQ(Vp.MmioRead(Case.Address, 4) == 0x12345678u, Case.Reaches) << Case.Name;
    Vp.RemoveMmioDevice(&Device);
  }
}

// A position-dependent build would put the module's records below the
// address width, where a hostile pointer to them passes the SMRAM check:
// the check at construction refuses a platform whose records lie there,
// as every record lies with a width of 64 bits.
TEST_F(PhysicalMemoryTest, ModuleRecordsLieBeyondTheAddressWidth)
{
  EXPECT_FALSE(Vp.IsOutsideSmram(vp::LowestModuleRecord(), 1));
  Vp.PhysicalAddressBits = 64;
  try {
    Vp.CheckRecordsOutOfReach();
    ADD_FAILURE() << "records within a 64-bit width were not refused";
  } catch (const std::logic_error &Error) {
    EXPECT_NE(std::string(Error.what()).find("a module record lies at 0x"), std::string::npos) << Error.what();
  }
  Vp.PhysicalAddressBits = 39;
  EXPECT_NO_THROW(Vp.CheckRecordsOutOfReach());
}

} // namespace
