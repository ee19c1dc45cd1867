// SPDX-License-Identifier: BSD-2-Clause-Patent
// The virtual SMM core's protocol notifications, which a driver's library
// code registers at load: a registration runs on each later install of its
// protocol and on nothing else, until it is ended.
#include <gtest/gtest.h>

#include <vector>

#include "VirtualPlatform.h"

namespace {

struct NOTIFY_CALL {
  EFI_GUID Protocol;
  VOID *Interface;
  EFI_HANDLE Handle;
};

std::vector<NOTIFY_CALL> gCalls;

EFI_STATUS EFIAPI RecordNotify(CONST EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle)
{
  gCalls.push_back(NOTIFY_CALL{*Protocol, Interface, Handle});
  return EFI_SUCCESS;
}

TEST(SmmCoreTest, NotifyRunsOnLaterInstallsOfItsProtocolOnly)
{
  vp::VirtualPlatform Vp;
  gCalls.clear();
  EFI_GUID Watched = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  EFI_GUID Other = {0x55555555, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  int InterfaceA = 0;
  int InterfaceB = 0;
  VOID *Registration = nullptr;
  ASSERT_EQ(Vp.Smst.SmmRegisterProtocolNotify(&Watched, RecordNotify, &Registration), EFI_SUCCESS);
  ASSERT_NE(Registration, nullptr);

  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Vp.Smst.SmmInstallProtocolInterface(&Handle, &Other, EFI_NATIVE_INTERFACE, &InterfaceA), EFI_SUCCESS);
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(Vp.Smst.SmmInstallProtocolInterface(&Handle, &Watched, EFI_NATIVE_INTERFACE, &InterfaceB), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_TRUE(vp::SameGuid(gCalls[0].Protocol, Watched));
  EXPECT_EQ(gCalls[0].Interface, &InterfaceB);
  EXPECT_EQ(gCalls[0].Handle, Handle);

  // Ended: a later install of the protocol runs nothing, and the
  // registration cannot be ended twice.
  ASSERT_EQ(Vp.Smst.SmmRegisterProtocolNotify(&Watched, nullptr, &Registration), EFI_SUCCESS);
  EFI_HANDLE Second = nullptr;
  ASSERT_EQ(Vp.Smst.SmmInstallProtocolInterface(&Second, &Watched, EFI_NATIVE_INTERFACE, &InterfaceA), EFI_SUCCESS);
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(Vp.Smst.SmmRegisterProtocolNotify(&Watched, nullptr, &Registration), EFI_NOT_FOUND);
  EXPECT_EQ(Vp.Smst.SmmRegisterProtocolNotify(nullptr, RecordNotify, &Registration), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Vp.Smst.SmmRegisterProtocolNotify(&Watched, RecordNotify, nullptr), EFI_INVALID_PARAMETER);
}

} // namespace
