// SPDX-License-Identifier: BSD-2-Clause-Patent
// The virtual SMM core's protocol notifications, which a driver's library
// code registers at load: a registration runs on each later install of its
// protocol and on nothing else, until it is ended. And the dispatcher's
// contract with SMI handlers: what it takes from them, what a GUIDed SMI's
// caller is answered, and every other return recorded as a violation.
#include <gtest/gtest.h>

#include <vector>

#include "EfiStatusName.h"
#include "VirtualPlatform.h"

// A handler that never returns; outside the anonymous namespace, so that
// the message can name it by the process's dynamic symbols.
EFI_STATUS EFIAPI SmmCoreTestSpinningHandler(EFI_HANDLE, CONST VOID *, VOID *, UINTN *)
{
  for (volatile bool Spin = true; Spin;) {
  }
  return EFI_SUCCESS;
}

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

EFI_STATUS gAnswers[2] = {};
unsigned gHandlerRuns[2] = {};

template <unsigned N>
EFI_STATUS EFIAPI AnsweringHandler(EFI_HANDLE, CONST VOID *, VOID *, UINTN *)
{
  ++gHandlerRuns[N];
  return gAnswers[N];
}

constexpr EFI_GUID ContractGuid = {0x66666666, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// Two GUIDed handlers of one GUID, the first answering First: whether the
// second runs, what the caller gets, and whether the answer breaks the
// contract.
struct GuidedCase {
  EFI_STATUS First;
  bool SecondRuns;
  EFI_STATUS Caller;
  bool Violation;
};

constexpr GuidedCase GuidedCases[] = {
  {EFI_SUCCESS, false, EFI_SUCCESS, false},
  {EFI_INTERRUPT_PENDING, false, EFI_NOT_FOUND, false},
  {EFI_WARN_INTERRUPT_SOURCE_QUIESCED, true, EFI_SUCCESS, false},
  {EFI_WARN_INTERRUPT_SOURCE_PENDING, true, EFI_NOT_FOUND, false},
  {EFI_INVALID_PARAMETER, true, EFI_NOT_FOUND, true},
  {EFI_UNSUPPORTED, true, EFI_NOT_FOUND, true},
  {static_cast<EFI_STATUS>(5), true, EFI_NOT_FOUND, true}, // a UEFI warning, not one of the two
};

TEST(SmmCoreTest, GuidedSmiEndsAtTheHandlerThatClaimsItAndAnswersAsTheSmmCore)
{
  for (const GuidedCase &C : GuidedCases) {
    SCOPED_TRACE(vp::EfiStatusName(C.First));
    vp::VirtualPlatform Vp;
    EFI_HANDLE Handles[2] = {};
    ASSERT_EQ(Vp.Smst.SmiHandlerRegister(AnsweringHandler<0>, &ContractGuid, &Handles[0]), EFI_SUCCESS);
    ASSERT_EQ(Vp.Smst.SmiHandlerRegister(AnsweringHandler<1>, &ContractGuid, &Handles[1]), EFI_SUCCESS);
    gAnswers[0] = C.First;
    gAnswers[1] = EFI_WARN_INTERRUPT_SOURCE_PENDING;
    gHandlerRuns[0] = gHandlerRuns[1] = 0;
    UINTN Size = 0;
    EXPECT_EQ(Vp.Smm.Communicate(ContractGuid, nullptr, &Size), C.Caller);
    EXPECT_EQ(gHandlerRuns[0], 1u);
    EXPECT_EQ(gHandlerRuns[1], C.SecondRuns ? 1u : 0u);
    ASSERT_EQ(Vp.Smm.HandlerViolations().size(), C.Violation ? 1u : 0u);
    if (C.Violation) {
      EXPECT_EQ(vp::DescribeHandlerViolation(Vp.Smm.HandlerViolations()[0]),
                "GUIDed SMI handler returned " + vp::EfiStatusName(C.First) + ", which the SMM core does not accept");
    }
  }
}

TEST(SmmCoreTest, NoGuidedHandlerIsNotFound)
{
  vp::VirtualPlatform Vp;
  UINTN Size = 0;
  EXPECT_EQ(Vp.Smm.Communicate(ContractGuid, nullptr, &Size), EFI_NOT_FOUND);
  EXPECT_TRUE(Vp.Smm.HandlerViolations().empty());
}

// Every dispatcher holds its children to the contract: each return it does
// not accept is recorded with the kind of handler.
TEST(SmmCoreTest, EveryDispatcherRecordsAReturnItDoesNotAccept)
{
  vp::VirtualPlatform Vp;
  static const uint8_t Path[4] = {0x7F, 0xFF, 4, 0};
  const auto *Device = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_SMM_USB_REGISTER_CONTEXT Usb = {UsbLegacy, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Device)};
  EFI_SMM_SW_REGISTER_CONTEXT Sw = {0x42};
  EFI_SMM_IO_TRAP_REGISTER_CONTEXT IoTrap = {0x64, 1, WriteTrap};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Vp.Smm.RegisterUsb(AnsweringHandler<0>, &Usb, &Handle), EFI_SUCCESS);
  ASSERT_EQ(Vp.Smm.RegisterSw(AnsweringHandler<0>, &Sw, &Handle), EFI_SUCCESS);
  ASSERT_EQ(Vp.Smm.RegisterIoTrap(AnsweringHandler<0>, &IoTrap, &Handle), EFI_SUCCESS);

  for (const EFI_STATUS Accepted : {EFI_SUCCESS, EFI_INTERRUPT_PENDING, EFI_WARN_INTERRUPT_SOURCE_PENDING,
                                    EFI_WARN_INTERRUPT_SOURCE_QUIESCED}) {
    gAnswers[0] = Accepted;
    EXPECT_EQ(Vp.Smm.RaiseUsbLegacySmi(Device, sizeof Path), 1u);
    EXPECT_EQ(Vp.Smm.RaiseSwSmi(0x42, 0, 0), 1u);
    EXPECT_EQ(Vp.Smm.RaiseIoTrap(0x64, true), 1u);
  }
  EXPECT_TRUE(Vp.Smm.HandlerViolations().empty());

  gAnswers[0] = EFI_DEVICE_ERROR;
  Vp.Smm.RaiseUsbLegacySmi(Device, sizeof Path);
  Vp.Smm.RaiseSwSmi(0x42, 0, 0);
  Vp.Smm.RaiseIoTrap(0x64, true);
  const std::vector<vp::HandlerViolation> &Found = Vp.Smm.HandlerViolations();
  ASSERT_EQ(Found.size(), 3u);
  const char *Kinds[] = {"USB-legacy", "software SMI", "I/O trap"};
  for (unsigned Index = 0; Index < 3; ++Index) {
    EXPECT_EQ(Found[Index].Kind, Kinds[Index]);
    EXPECT_EQ(Found[Index].Status, EFI_DEVICE_ERROR);
  }
}

// An SMI that does not return stops the run once it has run longer than
// its bound, naming the handler and where it was.
TEST(SmmCoreTest, AnSmiThatDoesNotReturnStopsTheRunAtItsBound)
{
  EXPECT_EXIT(
    {
      vp::VirtualPlatform Vp;
      Vp.Smm.SmiLimit = 50000; // microseconds
      EFI_SMM_SW_REGISTER_CONTEXT Context = {0x42};
      EFI_HANDLE Handle = nullptr;
      Vp.Smm.RegisterSw(SmmCoreTestSpinningHandler, &Context, &Handle);
      Vp.Smm.RaiseSwSmi(0x42, 0, 0);
    },
    ::testing::ExitedWithCode(3),
    "^SMI stopped: an SMI did not return within 50 ms of processor time \\(the software SMI handler "
    "SmmCoreTestSpinningHandler\\(.*\\)\\+0x0\\) at 0x[0-9a-f]+ \\(SmmCoreTestSpinningHandler\\(.*\\)\\+0x[0-9a-f]+\\)");
}

} // namespace
