// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The module's 8042 through the port-trap stand-in (UsbSmmQemuReport.h):
  each access a legacy host would make of port 0x60 or 0x64 is one SMI of
  the stand-in's value, served by the module's port-trap child through the
  saved AL of the processor the SMM core runs on (QEMU's save state keeps
  no I/O record).
**/
#include "UsbSmmQemuTest.h"

#include <Library/IoLib.h>

// The trap status bits the stand-in takes in the data port.
enum {
  READ_OF_60,
  WRITE_OF_60,
  READ_OF_64,
  WRITE_OF_64
};

#define KBC_STATUS_OUTPUT_FULL 0x01
#define KBC_SELF_TEST_PASSED 0x55
#define KBC_COMMAND_SELF_TEST 0xAA
#define KBC_COMMAND_READ_COMMAND_BYTE 0x20
// The command byte the module starts with: IRQ1 on, translation on.
#define KBC_COMMAND_BYTE_AT_START 0x41
// The four trap enables of the LPC bridge's trap register.
#define TRAP_ENABLES 0x0F
// The PM interrupt-generation register: IRQ1 raised, or neither line.
#define IRQ_GENERATION_IRQ1 1
#define IRQ_GENERATION_NONE 0

typedef struct {
  UINT8 Al;                      // the caller's AL after the SMI
  USB_SMM_QEMU_PORT_TRAP Before; // the stand-in's record before and after
  USB_SMM_QEMU_PORT_TRAP After;
} ACCESS;

/**
  One trapped access: Kind is a trap status bit, Byte the byte written
  (ignored for a read). Returns the caller's AL afterwards.
**/
STATIC
VOID TrapAccess(
  IN UINT8 Kind,
  IN UINT8 Byte,
  OUT ACCESS *Access)
{
  USB_SMM_QEMU_REPORT Report;
  UINT64 Rax = ((UINT64)Byte << 8) | USB_SMM_QEMU_PORT_TRAP_STAND_IN;

  ReadReport(&Report);
  Access->Before = Report.PortTrap;
  IoWrite8(0xB3, Kind);
  __asm__ __volatile__(RAISE_SMI_AT_APM_PORT
                       : "+a"(Rax)
                       :
                       : "memory");
  Access->Al = (UINT8)Rax;
  ReadReport(&Report);
  Access->After = Report.PortTrap;
}

STATIC
BOOLEAN
Answered(
  IN CONST ACCESS *Access,
  IN UINT8 Kind)
{
  return Access->After.Calls == Access->Before.Calls + 1 && Access->After.StatusWritten == (1U << Kind);
}

VOID CheckPortTrap(
  VOID)
{
  USB_SMM_QEMU_REPORT Report;
  ACCESS Command;
  ACCESS Status;
  ACCESS Data;

  ReadReport(&Report);
  Check(
    (Report.PortTrap.TrapEnables & TRAP_ENABLES) == TRAP_ENABLES,
    "command 1 turns the four port traps on",
    "trap register low byte %02x",
    Report.PortTrap.TrapEnables);

  TrapAccess(WRITE_OF_64, KBC_COMMAND_SELF_TEST, &Command);
  TrapAccess(READ_OF_64, 0, &Status);
  TrapAccess(READ_OF_60, 0, &Data);
  Check(
    Answered(&Command, WRITE_OF_64) && Answered(&Status, READ_OF_64) && Answered(&Data, READ_OF_60) &&
      (Status.Al & KBC_STATUS_OUTPUT_FULL) != 0 && Data.Al == KBC_SELF_TEST_PASSED,
    "0xAA to port 0x64, then port 0x60 reads 0x55; each trap acknowledged alone",
    "status %02x (saved %02x), data %02x (saved %02x); acknowledged %02x %02x %02x",
    Status.Al,
    Status.After.SavedAl,
    Data.Al,
    Data.After.SavedAl,
    Command.After.StatusWritten,
    Status.After.StatusWritten,
    Data.After.StatusWritten);
  Check(
    Command.After.IrqGeneration == IRQ_GENERATION_IRQ1 && Data.After.IrqGeneration == IRQ_GENERATION_NONE,
    "the self-test's answer raises IRQ1 and its read lowers it",
    "interrupt generation %02x after the command, %02x after the read",
    Command.After.IrqGeneration,
    Data.After.IrqGeneration);

  TrapAccess(WRITE_OF_64, KBC_COMMAND_READ_COMMAND_BYTE, &Command);
  TrapAccess(READ_OF_60, 0, &Data);
  Check(
    Answered(&Command, WRITE_OF_64) && Answered(&Data, READ_OF_60) && Data.Al == KBC_COMMAND_BYTE_AT_START,
    "0x20 reads the command byte",
    "data %02x",
    Data.Al);
}

VOID CheckPortTrapUnanswered(
  IN CONST CHAR8 *Name)
{
  ACCESS Status;

  TrapAccess(READ_OF_64, 0, &Status);
  Check(
    Status.After.Calls == Status.Before.Calls && Status.After.Unanswered == Status.Before.Unanswered + 1 &&
      Status.Al == USB_SMM_QEMU_PORT_TRAP_STAND_IN && (Status.After.TrapEnables & TRAP_ENABLES) == 0,
    Name,
    "%u calls, AL %02x, trap register low byte %02x",
    Status.After.Calls - Status.Before.Calls,
    Status.Al,
    Status.After.TrapEnables);
}
