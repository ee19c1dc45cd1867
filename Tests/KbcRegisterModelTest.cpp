/*
 * Checks the life of one output byte through the trapped ports: command 0xAA puts 0x55 there, a
 * read of port 0x60 takes it, and status reads at port 0x64 leave it waiting.
 */
#include "KbcBench.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KbcRegisterModel : public KbcBench {};

TEST_F(KbcRegisterModel, SelfTestAnswers55ThroughTheTrappedPorts)
{
  Out(0x64, 0xAA);
  EXPECT_EQ(Status() & (KbcStatusOutputFull | KbcStatusNotInhibited | KbcStatusLastWasCmd), 0x19);
  EXPECT_EQ(In(0x60), 0x55);
  EXPECT_EQ(Status() & KbcStatusOutputFull, 0);
}

TEST_F(KbcRegisterModel, StatusReadChangesNothing)
{
  Out(0x64, 0xAA);
  const uint8_t First = Status();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Status(), First);
  }
  EXPECT_EQ(gKbc.KbcOutputByte, 0x55);
}

} // namespace
