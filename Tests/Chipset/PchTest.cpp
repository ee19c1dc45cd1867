// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCH layer: base addresses and their cache, trap decoding and
// acknowledge, trap enables, interrupt generation, trapped-write data.
#include "KbcFixture.h"

namespace {

class PchTest : public ::testing::Test {
protected:
  const std::vector<std::string> &Assertions() const { return Vp.Assertions(); }
  bool Asserted(const std::string &Expression) const
  {
    for (const std::string &Line : Assertions()) {
      if (Line.size() >= Expression.size() && Line.compare(Line.size() - Expression.size(), Expression.size(), Expression) == 0 &&
          Line.rfind("ASSERT ", 0) == 0) {
        return true;
      }
    }
    return false;
  }
  vp::VirtualPlatform Vp;
};

struct BaseCase {
  PCH_BASE_TYPE Type;
  uint32_t vp::PchModel::*Register;
  const char *Name;
};

constexpr BaseCase BaseCases[] = {
  {PchBaseTypeRcba, &vp::PchModel::RcbaRegister, "RCBA"},
  {PchBaseTypeGpio, &vp::PchModel::GpioBaseRegister, "GPIO base"},
  {PchBaseTypePmAcpi, &vp::PchModel::PmBaseRegister, "PM/ACPI base"},
};

// Read once with bit 0 masked off; later calls take the cache, even when the
// register has changed since.
TEST_F(PchTest, BaseIsReadOnceAndCached)
{
  for (const BaseCase &C : BaseCases) {
    SCOPED_TRACE(C.Name);
    Vp.Pch.*C.Register = 0x00ABC001;
    UINT32 Base = 0;
    EXPECT_EQ(PchGetBase(&Base, C.Type), EFI_SUCCESS);
    EXPECT_EQ(Base, 0x00ABC000u);
    const unsigned Reads = Vp.Pch.BaseRegisterReads;
    Vp.Pch.*C.Register = 0x00DEF001;
    EXPECT_EQ(PchGetBase(&Base, C.Type), EFI_SUCCESS);
    EXPECT_EQ(Base, 0x00ABC000u);
    EXPECT_EQ(Vp.Pch.BaseRegisterReads, Reads);
  }
  EXPECT_TRUE(Assertions().empty());
}

// A base that reads 0 (or only bit 0) is a device error, and is read again at
// the next call, so a base programmed later is still found.
TEST_F(PchTest, ZeroBaseFailsAndIsReadAgain)
{
  for (const BaseCase &C : BaseCases) {
    SCOPED_TRACE(C.Name);
    Vp.Pch.*C.Register = 0x00000001;
    UINT32 Base = 0xFFFFFFFF;
    EXPECT_EQ(PchGetBase(&Base, C.Type), EFI_DEVICE_ERROR);
    EXPECT_EQ(Base, 0u);
    EXPECT_TRUE(Assertions().empty()) << "the platform's registers are no assertion";
    const unsigned Reads = Vp.Pch.BaseRegisterReads;
    Vp.Pch.*C.Register = 0x00001801;
    EXPECT_EQ(PchGetBase(&Base, C.Type), EFI_SUCCESS);
    EXPECT_EQ(Base, 0x1800u);
    EXPECT_EQ(Vp.Pch.BaseRegisterReads, Reads + 1);
  }
}

TEST_F(PchTest, BadBaseArguments)
{
  const std::string Guard = "(Data32 != ((void *) 0)) && (PchBaseType < PchBaseMax)";
  UINT32 Base = 0x12345678;
  EXPECT_EQ(PchGetBase(&Base, PchBaseMax), EFI_UNSUPPORTED);
  EXPECT_EQ(Base, 0u);
  EXPECT_TRUE(Asserted(Guard));
  EXPECT_EQ(PchGetBase(nullptr, PchBaseTypeRcba), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Assertions().size(), 2u);
  EXPECT_EQ(Vp.Pch.BaseRegisterReads, 0u);
}

struct TrapCase {
  uint16_t Register; // enables low, status high
  uint8_t Kind;      // 0: none reported
  uint16_t After;
};

// clang-format off
constexpr TrapCase TrapCases[] = {
  {0x012F, 0x8B, 0x002F},                             // read of 0x60
  {0x022F, 0x8C, 0x002F},                             // write of 0x60
  {0x042F, 0x89, 0x002F},                             // read of 0x64
  {0x082F, 0x8A, 0x002F},                             // write of 0x64
  {0x092F, 0x00, 0x002F},                             // two at once: both acknowledged, none named
  {0x0F2F, 0x00, 0x002F},
  {0x0001, 0x00, 0x0001},                             // nothing trapped
  {0x012E, 0x00, 0x012E},                             // status without its enable: left alone
  {0x0302, 0x8C, 0x0102},                             // only the enabled one counts
  {0xF02F, 0x00, 0xF02F},                             // status bits above 11 are not traps
};
// clang-format on

TEST_F(PchTest, TrapKindNamesTheEnabledAccessAndAcknowledgesEveryOne)
{
  for (const TrapCase &C : TrapCases) {
    SCOPED_TRACE(testing::Message() << "register 0x94 = " << std::hex << C.Register);
    Vp.Pch.TrapRegister = C.Register;
    UINT8 Kind = 0;
    EXPECT_EQ(PchGetKbcTrapKind(&Kind), EFI_SUCCESS);
    EXPECT_EQ(Kind, C.Kind);
    EXPECT_EQ(Vp.Pch.TrapRegister, C.After);
  }
}

TEST_F(PchTest, TrapKindLeavesTheCallersValueWhenNoneIsNamed)
{
  Vp.Pch.TrapRegister = 0x032F;
  UINT8 Kind = 0x5A;
  PchGetKbcTrapKind(&Kind);
  EXPECT_EQ(Kind, 0x5A);
}

TEST_F(PchTest, TrapKindWithoutAPlaceToPutItStillAcknowledges)
{
  Vp.Pch.TrapRegister = 0x012F;
  EXPECT_EQ(PchGetKbcTrapKind(nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Asserted("InterruptType != 0"));
  EXPECT_EQ(Vp.Pch.TrapRegister, 0x002F);
}

// The whole word is written back, so a status bit set at that moment goes.
TEST_F(PchTest, TrapEnablesSwitchBits0To3And5Only)
{
  Vp.Pch.TrapRegister = 0x01D0;
  PchEnableKbcTraps();
  EXPECT_EQ(Vp.Pch.TrapRegister, 0x00FF);
  Vp.Pch.TrapRegister = 0x02FF;
  PchDisableKbcTraps();
  EXPECT_EQ(Vp.Pch.TrapRegister, 0x00D0);
}

TEST_F(PchTest, InterruptGenerationDrivesIrq1OrIrq12)
{
  const uint16_t Port = vp::PchModel::DefaultPmBase + 0x70;
  EXPECT_EQ(PchRaiseIrq1(), EFI_SUCCESS);
  EXPECT_EQ(Vp.IoRead(Port, 1), 1u);
  EXPECT_TRUE(Vp.Pics.Master.Requested(1));
  EXPECT_EQ(PchRaiseIrq12(), EFI_SUCCESS);
  EXPECT_EQ(Vp.IoRead(Port, 1), 2u);
  EXPECT_FALSE(Vp.Pics.Master.Requested(1));
  EXPECT_TRUE(Vp.Pics.Slave.Requested(4));
  EXPECT_TRUE(Vp.Pics.Master.Requested(2));
  EXPECT_EQ(PchLowerKbcIrq(), EFI_SUCCESS);
  EXPECT_EQ(Vp.IoRead(Port, 1), 0u);
  EXPECT_FALSE(Vp.Pics.Slave.Requested(4) || Vp.Pics.Master.Requested(1));
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(PchTest, InterruptGenerationWithoutAPmBaseWritesNothing)
{
  Vp.Pch.PmBaseRegister = 0;
  EXPECT_EQ(PchRaiseIrq1(), EFI_SUCCESS);
  EXPECT_EQ(PchLowerKbcIrq(), EFI_SUCCESS);
  EXPECT_EQ(Vp.Pch.IrqGeneration, 0);
  EXPECT_TRUE(Vp.OtherPorts.empty()); // not even to port 0x70
  EXPECT_FALSE(Vp.Pics.Master.Requested(1));
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(PchTest, TrappedWriteDataComesFromRcbaPlus1E18)
{
  Vp.Pch.TrappedWriteData = 0x123456FE;
  UINT32 Data = 0;
  EXPECT_EQ(PchReadTrappedWriteData(&Data), EFI_SUCCESS);
  EXPECT_EQ(Data, 0x123456FEu);
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(PchTest, TrappedWriteDataWithoutAnRcbaIsZero)
{
  Vp.Pch.RcbaRegister = 0;
  Vp.Pch.TrappedWriteData = 0x000000FE;
  UINT32 Data = 0xFFFFFFFF;
  EXPECT_EQ(PchReadTrappedWriteData(&Data), EFI_SUCCESS);
  EXPECT_EQ(Data, 0u);
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(PchTest, Usb3HandoffHookTouchesNothing)
{
  const uint16_t Trap = Vp.Pch.TrapRegister;
  EXPECT_EQ(PchUsb3HandoffHook(), EFI_SUCCESS);
  EXPECT_EQ(Vp.Pch.TrapRegister, Trap);
  EXPECT_EQ(Vp.Pch.BaseRegisterReads, 0u);
  EXPECT_TRUE(Vp.OtherPorts.empty());
}

} // namespace
