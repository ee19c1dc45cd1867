// SPDX-License-Identifier: BSD-2-Clause-Patent
// A scenario session with a guest runner on it, for tests of legacy
// software under KVM: skipped, saying why, where KVM is not usable or the
// test guest was not assembled.
#pragma once

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Guest/GuestRunner.h"
#include "Scenario/ScenarioSession.h"

class GuestFixture : public ::testing::Test {
protected:
  static constexpr uint32_t ProgramAddress = 0x7C00;
  static constexpr uint64_t Second = 1000000;

  void SetUp() override
  {
    std::string Why;
    if (!vp::guest::GuestRunner::KvmAvailable(Why)) {
      GTEST_SKIP() << "KVM is not usable: " << Why;
    }
    S.SetStreams(Out, Err);
    Runner = std::make_unique<vp::guest::GuestRunner>(S);
  }

  // The assembled test guest Name (Tests/Guest/Name.asm); empty when nasm
  // did not build it.
  static std::vector<uint8_t> Assembled(const std::string &Name)
  {
    std::ifstream File(std::string(USBSMM_GUEST_BINARIES) + "/" + Name + ".bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), {});
  }

  // Loads the assembled test guest Name at ProgramAddress; else says why
  // it cannot (the test then skips).
  std::string LoadGuest(const std::string &Name)
  {
    const std::vector<uint8_t> Program = Assembled(Name);
    if (Program.empty()) {
      return Name + " was not assembled: nasm is missing (Debian package nasm)";
    }
    Runner->LoadProgram(Program, ProgramAddress);
    return "";
  }

  // Scenario lines on the session; their failures in the message.
  void Play(const std::string &Lines)
  {
    Err.str("");
    ASSERT_EQ(S.RunText(Lines, "guest.sim"), 0) << Err.str() << "console: " << Runner->Console();
  }

  // The module loaded and started with a USB keyboard K1: legacy
  // emulation runs, as in the scenarios.
  void StartWithKeyboard() { Play("load -> EFI_SUCCESS\nattach keyboard K1\nstart -> EFI_SUCCESS\n"); }

  std::ostringstream Out;
  std::ostringstream Err;
  vp::scenario::Session S;
  std::unique_ptr<vp::guest::GuestRunner> Runner;
};
