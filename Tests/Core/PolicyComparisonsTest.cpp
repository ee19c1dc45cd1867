// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "CoreFixture.h"

namespace {

class PolicyComparisonsTest : public CoreFixture {
protected:
  // The ids must be set before Load, which runs the module against them. A failed load is recorded
  // but does not stop the helper, so callers assert on the returned pointer before using it.
  USB_SMM_CORE_PROTOCOL *LoadWithIds(uint32_t A0, uint32_t A1, uint32_t B)
  {
    Vp.Policy.SetPolicyIds(A0, A1, B);
    EXPECT_EQ(Load(), EFI_SUCCESS);
    return Installed();
  }
};

TEST_F(PolicyComparisonsTest, PolicyIdsAreMatchedAgainstTheConfigurationBlock)
{
  USB_SMM_CORE_PROTOCOL *Core = LoadWithIds(0x8086, 0x1D26, 0x44);
  ASSERT_NE(Core, nullptr);

  EXPECT_TRUE(Core->MatchPolicyIdA(0x8086));
  EXPECT_TRUE(Core->MatchPolicyIdA(0x1D26));
  EXPECT_FALSE(Core->MatchPolicyIdA(0x44));
  EXPECT_FALSE(Core->MatchPolicyIdA(0));
  EXPECT_TRUE(Core->MatchPolicyIdB(0x44));
  EXPECT_FALSE(Core->MatchPolicyIdB(0x8086));
}

// Zero is compared like any other value: it matches A here through the second id, whereas the test
// above, with no zero id, rejects it.
TEST_F(PolicyComparisonsTest, ZeroMatchesWhileOneOfTheIdsIsZero)
{
  USB_SMM_CORE_PROTOCOL *Core = LoadWithIds(0x8086, 0, 0);
  ASSERT_NE(Core, nullptr);

  EXPECT_TRUE(Core->MatchPolicyIdA(0));
  EXPECT_TRUE(Core->MatchPolicyIdB(0));
}

TEST_F(PolicyComparisonsTest, OnlyTheThreeKnownSignaturesAreKnown)
{
  USB_SMM_CORE_PROTOCOL *Core = LoadWithIds(0, 0, 0);
  ASSERT_NE(Core, nullptr);

  auto Known = [&](const char *Bytes) {
    UINT32 Signature;
    std::memcpy(&Signature, Bytes, sizeof Signature);
    return Core->IsKnownRecordSignature(&Signature);
  };
  EXPECT_TRUE(Known("MAS0"));
  EXPECT_TRUE(Known("LCDR"));
  EXPECT_TRUE(Known("SECU"));
  // The bytes of "MAS0" reversed, so a comparison in the wrong byte order would show.
  EXPECT_FALSE(Known("0SAM"));
  EXPECT_FALSE(Known("MAS1"));
  EXPECT_FALSE(Core->IsKnownRecordSignature(nullptr));
}

} // namespace
