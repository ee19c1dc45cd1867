// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Software SMI 0x25 raised through port 0xB2, as a real-mode caller would
  raise it: without a sibling, then with the sibling stand-in's callback,
  whose arguments and answer show what the module handed on and wrote back.
**/
#include <PiDxe.h>

#include "UsbSmmQemuTest.h"

#include <Library/BaseMemoryLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SmmAccess2.h>

enum {
  RAX,
  RBX,
  RCX,
  RDX,
  RSI,
  RDI,
  REGISTERS
};

// The buffer a request names lies below 4 GiB: the module takes EDI.
#define BELOW_4G 0xFFFFFFFFULL

typedef struct {
  CONST CHAR8 *Name;
  UINT8 Function;
  UINT16 AxHigh;
  UINT16 Bx;
  UINT16 Cx;
  UINT64 Edi;
  BOOLEAN Served; // the module calls the sibling and writes its answer back
} REQUEST;

STATIC UINT64 mEbp;

/**
  Raises software SMI 0x25 with Function in the data port and the given
  registers, and returns them as the SMI left them. RBP is the compiler's;
  its value at the SMI is kept in mEbp.
**/
STATIC
VOID RaiseSwSmi(
  IN UINT8 Function,
  IN OUT UINT64 Registers[REGISTERS] // AL is replaced by 0x25
)
{
  UINT64 Rax = (Registers[RAX] & ~(UINT64)0xFF) | SW_SMI_USB_SERVICE;
  UINT64 Rbx = Registers[RBX];
  UINT64 Rcx = Registers[RCX];
  UINT64 Rdx = Registers[RDX];
  UINT64 Rsi = Registers[RSI];
  UINT64 Rdi = Registers[RDI];
  UINT64 Rbp;

  IoWrite8(0xB3, Function);
  __asm__ __volatile__(
    "movq %%rbp, %6\n\t" RAISE_SMI_AT_APM_PORT
    : "+a"(Rax), "+b"(Rbx), "+c"(Rcx), "+d"(Rdx), "+S"(Rsi), "+D"(Rdi), "=m"(Rbp)
    :
    : "memory");
  mEbp = Rbp;
  Registers[RAX] = Rax;
  Registers[RBX] = Rbx;
  Registers[RCX] = Rcx;
  Registers[RDX] = Rdx;
  Registers[RSI] = Rsi;
  Registers[RDI] = Rdi;
}

STATIC
VOID Fill(
  IN CONST REQUEST *Request,
  OUT UINT64 Registers[REGISTERS])
{
  Registers[RAX] = 0x1234567800000025ULL | ((UINT64)Request->AxHigh << 16);
  Registers[RBX] = 0x1111111100000000ULL | Request->Bx;
  Registers[RCX] = 0x2222222200000000ULL | Request->Cx;
  Registers[RDX] = 0x3333333344444444ULL;
  Registers[RSI] = 0x5555555566666666ULL;
  Registers[RDI] = Request->Edi;
}

/**
  The registers a served request leaves: AX holds the answer; an answer 0
  clears BX and CX as well.
**/
STATIC
VOID Expect(
  IN CONST REQUEST *Request,
  IN OUT UINT64 Registers[REGISTERS])
{
  UINT16 Answer;

  if (!Request->Served) {
    return;
  }

  Answer = USB_SMM_QEMU_SIBLING_ANSWER(Request->Function);
  Registers[RAX] = (Registers[RAX] & ~(UINT64)0xFFFF) | Answer;
  if (Answer == 0) {
    Registers[RBX] &= ~(UINT64)0xFFFF;
    Registers[RCX] &= ~(UINT64)0xFFFF;
  }
}

STATIC
BOOLEAN
SiblingSaw(
  IN CONST USB_SMM_QEMU_SIBLING_CALL *Call,
  IN CONST REQUEST *Request)
{
  return Call->Function == Request->Function && Call->AxHigh == Request->AxHigh && Call->Bx == Request->Bx &&
         Call->Cx == Request->Cx && Call->Edi == Request->Edi && Call->Ebp == (mEbp & 0xFFFFFFFF);
}

STATIC
VOID CheckRequest(
  IN CONST REQUEST *Request)
{
  USB_SMM_QEMU_REPORT Before;
  USB_SMM_QEMU_REPORT After;
  UINT64 Registers[REGISTERS];
  UINT64 Expected[REGISTERS];
  UINT32 Calls;
  BOOLEAN Passed;

  ReadReport(&Before);
  Fill(Request, Registers);
  RaiseSwSmi(Request->Function, Registers);
  Fill(Request, Expected);
  Expect(Request, Expected);
  ReadReport(&After);

  Calls = After.Sibling.Calls - Before.Sibling.Calls;
  Passed = CompareMem(Registers, Expected, sizeof(Registers)) == 0 &&
           After.SwSmisDispatched == Before.SwSmisDispatched + 1 &&
           (Request->Served ? (Calls == 1 && SiblingSaw(&After.Sibling, Request)) : Calls == 0);
  Check(
    Passed,
    Request->Name,
    "sibling called %u times; RAX %lx RBX %lx RCX %lx RDX %lx RSI %lx RDI %lx",
    Calls,
    Registers[RAX],
    Registers[RBX],
    Registers[RCX],
    Registers[RDX],
    Registers[RSI],
    Registers[RDI]);
}

STATIC
EFI_PHYSICAL_ADDRESS
PagesBelow4G(
  IN EFI_MEMORY_TYPE Type)
{
  EFI_PHYSICAL_ADDRESS Address = BELOW_4G;

  if (EFI_ERROR(gBS->AllocatePages(AllocateMaxAddress, Type, 1, &Address))) {
    return 0;
  }

  return Address;
}

STATIC
EFI_PHYSICAL_ADDRESS
SmramBase(
  VOID)
{
  EFI_SMM_ACCESS2_PROTOCOL *Access;
  EFI_SMRAM_DESCRIPTOR *Map;
  UINTN Size;
  EFI_PHYSICAL_ADDRESS Base;

  Size = 0;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiSmmAccess2ProtocolGuid, NULL, (VOID **)&Access)) ||
      (Access->GetCapabilities(Access, &Size, NULL) != EFI_BUFFER_TOO_SMALL)) {
    return 0;
  }

  Map = AllocatePool(Size);
  Base = 0;
  if ((Map != NULL) && !EFI_ERROR(Access->GetCapabilities(Access, &Size, Map))) {
    Base = Map[0].CpuStart;
  }

  if (Map != NULL) {
    FreePool(Map);
  }

  return Base;
}

VOID CheckSwSmiService(
  VOID)
{
  USB_SMM_QEMU_REPORT Report;
  EFI_PHYSICAL_ADDRESS Runtime = PagesBelow4G(EfiRuntimeServicesData);
  EFI_PHYSICAL_ADDRESS BootServices = PagesBelow4G(EfiBootServicesData);
  EFI_PHYSICAL_ADDRESS Smram = SmramBase();
  UINTN Index;

  // Length = 2 * (CX - (AX high + BX)): 0x20 bytes, or a CX short of
  // what the other two name.
  REQUEST Requests[] = {
    {"SW SMI 0x25 reaches the module; without a sibling every register stays", 0x01, 2, 1, 0x13, Runtime, FALSE},
    {"SW SMI 0x25 hands a valid request on and returns the answer in AX", 0x01, 2, 1, 0x13, Runtime, TRUE},
    {"SW SMI 0x25 with the answer 0 clears AX, BX and CX", 0x00, 2, 1, 0x13, Runtime, TRUE},
    {"SW SMI 0x25 refuses a length too short", 0x01, 2, 1, 0x02, Runtime, FALSE},
    {"SW SMI 0x25 refuses a buffer in SMRAM", 0x01, 2, 1, 0x13, Smram, FALSE},
    {"SW SMI 0x25 refuses a buffer in boot-services memory", 0x01, 2, 1, 0x13, BootServices, FALSE},
  };

  Check(
    Runtime != 0 && BootServices != 0 && Smram != 0,
    "the requests' buffers below 4 GiB",
    "runtime %lx, boot services %lx, SMRAM %lx",
    Runtime,
    BootServices,
    Smram);

  CheckRequest(&Requests[0]);
  RequestReport(USB_SMM_QEMU_REQUEST_SIBLING_ON, &Report);
  for (Index = 1; Index < ARRAY_SIZE(Requests); Index++) {
    CheckRequest(&Requests[Index]);
  }

  RequestReport(USB_SMM_QEMU_REQUEST_SIBLING_OFF, &Report);
}
