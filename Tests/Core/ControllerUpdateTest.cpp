// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <string>

#include "CommBufferShapes.h"
#include "CoreFixture.h"

namespace {

// Sends controller-update messages that carry the address of a table of four descriptors, and
// checks what the core takes from it. An accepted update fills descriptors 2 and 3 from records 0
// and 1 and leaves descriptors 0 and 1 alone. A refused one also answers EFI_SUCCESS, so the
// refusal tests compare the whole core state before and after. Every test starts from a loaded
// module with its siblings attached.
constexpr unsigned TableSize = 4 * sizeof(USB_SMM_CONTROLLER_DESCRIPTOR);

// Four records whose every byte tells record and position apart; the
// LegacyManaged byte of each says 1, which an update must not take.
std::vector<uint8_t> Table(uint8_t Seed)
{
  std::vector<uint8_t> Bytes(TableSize);
  for (unsigned i = 0; i < TableSize; ++i) {
    // The sum wraps at 256: with seed 0x80, byte 128 is 0x00. A table has fewer than 256 bytes, so
    // the pattern does not repeat within it.
    Bytes[i] = static_cast<uint8_t>(Seed + i);
  }
  for (unsigned Record = 0; Record < 4; ++Record) {
    // Records are 48 bytes apart with the flag at offset 32, so record 2 has it at byte 128.
    Bytes[48 * Record + 32] = 1;
  }
  return Bytes;
}

class ControllerUpdateTest : public CoreFixture {
protected:
  void SetUp() override
  {
    ASSERT_EQ(Load(), EFI_SUCCESS);
    ASSERT_TRUE(Siblings.Attach());
  }

  void ExpectDescriptorFrom(unsigned Index, const std::vector<uint8_t> &Bytes, unsigned Record)
  {
    const USB_SMM_CONTROLLER_DESCRIPTOR &Descriptor = gUsbSmmCore.ControllerDescriptors[Index];
    EXPECT_EQ(std::memcmp(Descriptor.Data, Bytes.data() + 48 * Record, sizeof Descriptor.Data), 0) << Index;
    // The table says 1 here, so a 0 shows that the flag was not copied.
    EXPECT_EQ(Descriptor.LegacyManaged, 0) << Index;
  }
};

TEST_F(ControllerUpdateTest, TakesDescriptors2And3FromTheFirstTwoRecords)
{
  StartAllControllers();
  USB_SMM_CONTROLLER_DESCRIPTOR PolicyDescriptors[2];
  std::memcpy(PolicyDescriptors, gUsbSmmCore.ControllerDescriptors, sizeof PolicyDescriptors);
  // Starting the controllers may have logged calls; clearing them leaves only those made by the
  // update.
  Siblings.Calls.clear();

  const std::vector<uint8_t> Bytes = Table(0x10);
  EXPECT_EQ(Update(Bytes), EFI_SUCCESS);

  ExpectDescriptorFrom(2, Bytes, 0);
  ExpectDescriptorFrom(3, Bytes, 1);
  // With seed 0x10 the table holds no zero byte, so zeros in Reserved cannot have been copied from
  // it.
  const uint8_t Zero[15] = {};
  EXPECT_EQ(std::memcmp(gUsbSmmCore.ControllerDescriptors[2].Reserved, Zero, sizeof Zero), 0);
  EXPECT_EQ(std::memcmp(gUsbSmmCore.ControllerDescriptors, PolicyDescriptors, sizeof PolicyDescriptors), 0);
  EXPECT_EQ(gUsbSmmCore.CurrentController, 0u);
  EXPECT_EQ(gUsbSmmCore.ControllerPhase, 0xFFu);
  EXPECT_TRUE(Siblings.Calls.empty()); // controllers in use are neither stopped nor started
  EXPECT_NE(gUsbSmmCore.HcTable[3].ControllerHandle, nullptr);
}

TEST_F(ControllerUpdateTest, ASecondUpdateReplacesTheFirst)
{
  // Seeds 0x10 and 0x80 differ at every data position, so bytes left from the first update would
  // show.
  ASSERT_EQ(Update(Table(0x10)), EFI_SUCCESS);
  const std::vector<uint8_t> Second = Table(0x80);

  EXPECT_EQ(Update(Second), EFI_SUCCESS);

  ExpectDescriptorFrom(2, Second, 0);
  ExpectDescriptorFrom(3, Second, 1);
}

TEST_F(ControllerUpdateTest, ATableEndingAtTheLastByteOfRamIsTaken)
{
  const std::vector<uint8_t> Bytes = Table(0x30);
  // The table's last byte is the last byte of RAM; one byte further is refused, as
  // StraddlesTheEndOfRam shows.
  const uint64_t Offset = vp::VirtualPlatform::NormalRamSize - TableSize;
  std::memcpy(Vp.Ram() + Offset, Bytes.data(), Bytes.size());

  EXPECT_EQ(Communicate(gUsbControllerUpdateGuid, Message(Vp.RamAddress(Offset)), 8), EFI_SUCCESS);

  ExpectDescriptorFrom(2, Bytes, 0);
}

//
// Messages and tables that are refused: answered EFI_SUCCESS with nothing
// changed, and never read where they lie in SMRAM.
//

class ControllerUpdateTestRefused : public ControllerUpdateTest {
protected:
  void ExpectRefused(const std::string &Name, void *Buffer, std::optional<UINTN> Size)
  {
    USB_SMM_CORE_PROTOCOL Before;
    // Copying raw bytes carries any padding along, so the later memcmp cannot fail on padding
    // alone.
    std::memcpy(&Before, &gUsbSmmCore, sizeof Before);

    EXPECT_EQ(Communicate(gUsbControllerUpdateGuid, Buffer, Size), EFI_SUCCESS) << Name;

    EXPECT_EQ(std::memcmp(&Before, &gUsbSmmCore, sizeof Before), 0) << Name;
  }

  void SetUp() override
  {
    ControllerUpdateTest::SetUp();
    StartAllControllers(); // (3, 0): an accepted update would change it
  }
};

TEST_F(ControllerUpdateTestRefused, MessagesThatFailTheirChecks)
{
  const std::vector<uint8_t> Bytes = Table(0x10);
  // A good table is in place, so the message itself is the only reason for a refusal.
  std::memcpy(Vp.Ram() + TableOffset, Bytes.data(), Bytes.size());
  uint64_t SmramMessage = 0;
  for (const CommShape &Shape : BadCommShapes(Vp, Vp.RamAddress(TableOffset), SmramMessage)) {
    ExpectRefused(Shape.Name, Shape.Buffer, Shape.Size);
  }
}

// Outside SMRAM is anywhere below the address width but the TSEG range;
// the platform's SMRAM and the process memory beyond the width (where the
// hosted module's own records lie) both hold tables the module must not
// take.
TEST_F(ControllerUpdateTestRefused, TablesThatDoNotLieWhollyOutsideSmram)
{
  std::vector<uint8_t> ProcessTable = Table(0x10); // caller data where the module's own records lie
  const uint64_t Smram = Vp.SmramBase();
  const uint64_t SmramEnd = Smram + vp::VirtualPlatform::SmramSize;
  const std::pair<const char *, uint64_t> Addresses[] = {
    {"InsideSmram", Smram + 0x1000},
    {"BeyondTheAddressWidth", reinterpret_cast<uint64_t>(ProcessTable.data())},
    {"StraddlesTheStartOfSmram", Smram - TableSize + 1},
    {"StraddlesTheEndOfSmram", SmramEnd - 1},
    {"AtTheAddressWidth", 1ULL << Vp.PhysicalAddressBits},
    {"WrapsAround", 0xFFFFFFFFFFFFFF80ULL},
    {"AllOnes", ~0ULL},
  };
  for (const auto &[Name, Address] : Addresses) {
    ExpectRefused(Name, Message(Address), 8);
  }
}

} // namespace
